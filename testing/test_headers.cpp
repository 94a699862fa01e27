// The file the tests' precompiled header (GoogleTest and the standard headers the tests use) is
// built beside: the header is made for this target and every test target reuses it
// (CMakeLists.txt, BRELLIX_TEST_PCH). It holds no code.

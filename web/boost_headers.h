// The Boost.Asio and Boost.Beast headers the web console is built on, in one place: Boost 1.74's
// asio/awaitable.hpp uses std::exchange without including <utility>, so <utility> must come
// first, and include sorting would move it.
#pragma once

// clang-format off
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
// clang-format on

#!/bin/sh
# Checks manual pages as man shows them: no warning from man and groff, and a NAME section that
# the whatis database can read.
#   check_pages.sh PAGE...
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page: man warns:"
    echo "$warnings"
    status=1
  fi
  if ! lexgrog "$page" >/dev/null 2>&1; then
    echo "$page: no NAME section that whatis can read"
    status=1
  fi
done
[ $status -eq 0 ] && echo "$# pages checked"
exit $status

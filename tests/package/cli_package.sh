#!/bin/sh
# The stowbench-cli package as dpkg sees it: the command, its manual page
# and its bash completion inside, and no display library among the
# packages it depends on (the command runs where there is no display).
#
#   cli_package.sh PACKAGES_FOLDER
set -eu

set -- "$1"/stowbench-cli_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "expected one stowbench-cli package, found: $*" >&2
  exit 1
fi
deb=$1
# Paths as dpkg-deb lists them ("./usr/bin/stowbench"), a link's target cut off.
paths=$(dpkg-deb -c "$deb" | awk '{print $6}')
status=0
for path in /usr/bin/stowbench /usr/share/man/man1/stowbench.1.gz /usr/share/bash-completion/completions/stowbench; do
  if ! printf '%s\n' "$paths" | grep -qxF ".$path"; then
    echo "$deb does not hold $path" >&2
    status=1
  fi
done
depends=$(dpkg-deb -f "$deb" Depends)
if [ -z "$depends" ]; then
  echo "$deb names no dependencies: the libraries it links are not declared" >&2
  status=1
fi
display=$(printf '%s\n' "$depends" | tr ',' '\n' | grep -iE 'gtk|webkit|libx11|libsoup' || true)
if [ -n "$display" ]; then
  echo "$deb depends on display libraries:" $display >&2
  status=1
fi
exit $status

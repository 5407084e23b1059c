#!/usr/bin/env bash
# Runs one test with a private HOME, XDG folders and runtime folder, so nothing
# touches the real user's files. With --xvfb the test gets an X server (for a
# GL context or a real window); otherwise Qt runs offscreen.
set -u
xvfb=0
if [ "${1:-}" = "--xvfb" ]; then xvfb=1; shift; fi
tmp=$(mktemp -d /tmp/hark-test.XXXXXX)
chmod 700 "$tmp"
export HOME=$tmp/home
export XDG_DATA_HOME=$HOME/.local/share
export XDG_STATE_HOME=$HOME/.local/state
export XDG_CONFIG_HOME=$HOME/.config
export XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$tmp/run
export HARK_TEST_TMP=$tmp
mkdir -p "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ $xvfb -eq 1 ]; then
  unset QT_QPA_PLATFORM
  xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
else
  QT_QPA_PLATFORM=offscreen "$@"
fi
rc=$?
rm -rf "$tmp"
exit $rc

#!/bin/sh
# When the suite runs as root, the dovecot tests once more as an unprivileged
# user (nobody): dovecot then runs every process as that user, unchrooted, a
# set-up the root run never touches. Exit 77 (skipped) says why it could not.
set -u
tests=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the dovecot tests already ran as $(id -un)"
  exit 77
fi
user=nobody
if ! group=$(id -gn "$user" 2>/dev/null); then
  echo "no user $user to run the dovecot tests as"
  exit 77
fi
as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups "$@"; }
if ! as_user test -x "$tests"; then
  echo "$user cannot run $tests: a folder on its path is closed to other users"
  exit 77
fi
home=$(mktemp -d) || exit 1
chown "$user:$group" "$home"
cd "$home" || exit 1
as_user env HOME="$home" TMPDIR="$home" QT_QPA_PLATFORM=offscreen "$tests" \
  --gtest_filter='DovecotTest.*:-*export_samples*'
status=$?
cd / && rm -rf "$home"
exit $status

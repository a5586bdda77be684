#!/usr/bin/env bash
# screenshot.sh [BUILD_DIR]: starts the program under a virtual X server and
# saves a picture of its main window as BUILD_DIR/quorlin-main-window.png and
# of the screen with the Select File wizard over the window as
# BUILD_DIR/quorlin-wizard.png; then opens a sample store with its Inbox
# listed (the folder tree as a store opens) and saves that as
# BUILD_DIR/quorlin-inbox.png, and its holiday
# calendar in the month view as BUILD_DIR/quorlin-calendar.png; last the Find
# dialog, the "Mail flow density by senders" report and the About box over
# another sample store, as quorlin-find.png, quorlin-report.png and
# quorlin-about.png; the saving wizard's output type, filter and MBOX pages
# as quorlin-output-type.png, quorlin-filters.png and quorlin-mbox.png, and
# its destination page with a folder chosen as quorlin-destination.png; and a
# message of that store in the preview and in the Advanced Properties View (a
# row chosen), as quorlin-preview.png and quorlin-properties.png; last the
# first store's contacts as cards with their typed text and its contact
# folders listed in the pane under the folder tree, as quorlin-contact.png;
# those contacts listed and then another store opened, as
# quorlin-contacts-then-open.png;
# a mail naming its images by file name, as quorlin-images-by-name.png; the
# first store's Inbox after a snapshot of its scan was saved and loaded
# back, as quorlin-snapshot-inbox.png; and a mail whose HTML comes inside its
# RTF body, showing the images it names from its attachments, as
# quorlin-inline-images.png; last a save run with a refused folder click and
# the About box beside it, as quorlin-run-refusal.png, and after the run, as
# quorlin-run-refusal-after.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program="$build/app/quorlin"
inbox_program="$build/tests/ui/ui_screenshot_inbox"
inbox_store="../shared/fixtures/pst-extractor-npm/mtnman1965@outlook.com.ost"
dialogs_program="$build/tests/ui/ui_screenshot_dialogs"
dialogs_store="../shared/fixtures/pst-extractor-npm/enron.pst"
[ -x "$program" ] || { echo "build the program first: cmake --build $build --target quorlin" >&2; exit 1; }
[ -x "$inbox_program" ] || { echo "build it first: cmake --build $build --target ui_screenshot_inbox" >&2; exit 1; }
[ -x "$dialogs_program" ] || { echo "build it first: cmake --build $build --target ui_screenshot_dialogs" >&2; exit 1; }
out="$(cd "$build" && pwd)/quorlin-main-window.png"
inbox_out="$(cd "$build" && pwd)/quorlin-inbox.png"
wizard_out="$(cd "$build" && pwd)/quorlin-wizard.png"
calendar_out="$(cd "$build" && pwd)/quorlin-calendar.png"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
dialog_outs=("$(cd "$build" && pwd)"/quorlin-{find,report,about}.png)
rm -f "$out" "$inbox_out" "$wizard_out" "$calendar_out" "${dialog_outs[@]}"
# A private runtime folder, so a running copy of the program does not refuse this one.
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QUORLIN_SCREENSHOT="$out" QUORLIN_SCREENSHOT_SCREEN="$wizard_out" \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 60 "$program"
[ -s "$out" ] || { echo "no screenshot was written" >&2; exit 1; }
echo "$out"
[ -s "$wizard_out" ] || { echo "no wizard screenshot was written" >&2; exit 1; }
echo "$wizard_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$inbox_program" "$inbox_store" "$inbox_out" Inbox
[ -s "$inbox_out" ] || { echo "no Inbox screenshot was written" >&2; exit 1; }
echo "$inbox_out"
# The IMAP settings page for a company account, and the store-folder dialog.
export_dialogs_program="$build/tests/ui/ui_screenshot_export_dialogs"
[ -x "$export_dialogs_program" ] || { echo "build it first: cmake --build $build --target ui_screenshot_export_dialogs" >&2; exit 1; }
page_out="$(cd "$build" && pwd)/quorlin-imap-page.png"
folders_out="$(cd "$build" && pwd)/quorlin-store-folders.png"
XDG_RUNTIME_DIR="$runtime" XDG_DATA_HOME="$runtime/data" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 60 "$export_dialogs_program" "$page_out" "$folders_out"
[ -s "$page_out" ] && [ -s "$folders_out" ] || { echo "no dialog screenshots were written" >&2; exit 1; }
echo "$page_out"
echo "$folders_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$inbox_program" "$inbox_store" "$calendar_out" \
  "United States holidays" month
[ -s "$calendar_out" ] || { echo "no calendar screenshot was written" >&2; exit 1; }
echo "$calendar_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 180 "$dialogs_program" "$dialogs_store" "$(cd "$build" && pwd)"
for picture in "${dialog_outs[@]}"; do
  [ -s "$picture" ] || { echo "no picture $picture was written" >&2; exit 1; }
  echo "$picture"
done
wizard_program="$build/tests/ui/ui_screenshot_saving_wizard"
[ -x "$wizard_program" ] || { echo "build it first: cmake --build $build --target ui_screenshot_saving_wizard" >&2; exit 1; }
wizard_outs=("$(cd "$build" && pwd)"/quorlin-{output-type,filters,mbox,destination}.png)
rm -f "${wizard_outs[@]}"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 60 "$wizard_program" "$(cd "$build" && pwd)"
for picture in "${wizard_outs[@]}"; do
  [ -s "$picture" ] || { echo "no picture $picture was written" >&2; exit 1; }
  echo "$picture"
done
preview_out="$(cd "$build" && pwd)/quorlin-preview.png"
properties_out="$(cd "$build" && pwd)/quorlin-properties.png"
rm -f "$preview_out" "$properties_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$inbox_program" "$dialogs_store" "$preview_out" Personal
[ -s "$preview_out" ] || { echo "no preview screenshot was written" >&2; exit 1; }
echo "$preview_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$inbox_program" "$dialogs_store" "$properties_out" Personal \
  properties
[ -s "$properties_out" ] || { echo "no properties screenshot was written" >&2; exit 1; }
echo "$properties_out"
contact_out="$(cd "$build" && pwd)/quorlin-contact.png"
rm -f "$contact_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$inbox_program" "$inbox_store" "$contact_out" Contacts \
  contacts
[ -s "$contact_out" ] || { echo "no contact screenshot was written" >&2; exit 1; }
echo "$contact_out"
# The first store's contacts listed, then another file opened: the preview is
# back under the list and the new root in view.
reopen_out="$(cd "$build" && pwd)/quorlin-contacts-then-open.png"
rm -f "$reopen_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$inbox_program" "$inbox_store" "$reopen_out" Contacts \
  "open=$dialogs_store"
[ -s "$reopen_out" ] || { echo "no contacts-then-open screenshot was written" >&2; exit 1; }
echo "$reopen_out"
# A mail that names its images by file name, its own attachments shown in
# the preview; and the first store's Inbox after its scan was saved as a
# snapshot and loaded back, its recovered rows marked Lost/Deleted.
images_out="$(cd "$build" && pwd)/quorlin-images-by-name.png"
snapshot_out="$(cd "$build" && pwd)/quorlin-snapshot-inbox.png"
rm -f "$images_out" "$snapshot_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$inbox_program" images-by-name "$images_out" Inbox
[ -s "$images_out" ] || { echo "no images-by-name screenshot was written" >&2; exit 1; }
echo "$images_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 180 "$inbox_program" "$inbox_store" "$snapshot_out" Inbox \
  snapshot
[ -s "$snapshot_out" ] || { echo "no snapshot screenshot was written" >&2; exit 1; }
echo "$snapshot_out"
# A mail of a high-encryption store whose RTF body wraps its HTML; the
# images the page names are the mail's own attachments.
inline_out="$(cd "$build" && pwd)/quorlin-inline-images.png"
inline_store="../shared/fixtures/pst2john/cyclic_cheech.pst"
rm -f "$inline_out"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$inbox_program" "$inline_store" "$inline_out" \
  "Deleted Items" "subject=Welcome to Microsoft Outlook 2000!"
[ -s "$inline_out" ] || { echo "no inline images screenshot was written" >&2; exit 1; }
echo "$inline_out"
# A save run of the Personal folder with a folder of another store clicked and
# the About box asked for while it goes: the refusal and About beside the
# progress window, and both still open once the run has saved every item.
run_program="$build/tests/ui/ui_screenshot_save_run"
[ -x "$run_program" ] || { echo "build it first: cmake --build $build --target ui_screenshot_save_run" >&2; exit 1; }
run_outs=("$(cd "$build" && pwd)"/quorlin-run-refusal{,-after}.png)
rm -f "${run_outs[@]}"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 120 "$run_program" "$dialogs_store" \
  "../shared/fixtures/go-pst/support.pst" "$(cd "$build" && pwd)"
for picture in "${run_outs[@]}"; do
  [ -s "$picture" ] || { echo "no picture $picture was written" >&2; exit 1; }
  echo "$picture"
done
# The saving wizard and the Help window on small screens, framed by a real
# window manager: their title bars and buttons in view.
framed_program="$build/tests/ui/ui_screenshot_framed_dialogs"
[ -x "$framed_program" ] || { echo "build it first: cmake --build $build --target ui_screenshot_framed_dialogs" >&2; exit 1; }
for screen in 1024x600 800x600; do
  framed_outs=("$(cd "$build" && pwd)"/quorlin-framed-{saving-wizard,help}-"$screen".png)
  rm -f "${framed_outs[@]}"
  XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
    timeout 60 scripts/under-window-manager.sh "$screen" "$framed_program" "$(cd "$build" && pwd)"
  for picture in "${framed_outs[@]}"; do
    [ -s "$picture" ] || { echo "no picture $picture was written" >&2; exit 1; }
    echo "$picture"
  done
done

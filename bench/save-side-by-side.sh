#!/bin/bash
# Our save runs beside readpst doing the same job on the same file, whole
# process (open and scan included), as a table: EML against readpst -e, MBOX
# against readpst -r, PST and MSG against readpst -m, all with -j 0; TXT
# (ours alone: readpst writes none).
#
# The stores: synthetic Unicode stores (1,000 messages a folder; written once
# by StoreDriver into the work folder and kept) of two kinds, then the sample
# stores enron.pst and mtnman1965@outlook.com.ost:
#   mail   whole mail items: 2-4 KB bodies, a third HTML, an attachment on
#          every tenth (up to --attachment-bytes), an embedded message on
#          every fiftieth, in their tables so that readpst sees them too;
#   short  short mails: 400-character plain bodies, two recipients, no
#          attachment, where what a save pays per item shows.
#
# Each pair runs --runs times, ours and readpst alternating (the first of a
# pair changes every run), each into an empty folder; the median wall time,
# the median processor time (user + system) and the peak memory of each side
# are shown. The ratio is readpst's wall time over ours: 1 or more means we
# are at least as fast. The load average is taken before each pair. The
# counts are read from both sides' output by Python's email and mailbox
# packages and by olefile (MSG); our PST is counted by readpst -r reading it
# back; our TXT files are counted. --pin CPUS runs both sides under taskset
# -c CPUS.
#
# Where the files go decides much of a save's time: --destination DIR
# places both sides' output folders (default: under --work, which holds the
# stores), and --work-folder DIR our work folder, the one our side's items
# pass through on their way (its TMPDIR: save_store makes its private
# runtime folder there; default: TMPDIR as it is, else /tmp). The header
# names both, with their file systems. --workers N gives our side N
# workers beside its own thread however busy the machine is, as a quiet
# machine of N + 1 cores gives them (save_store --workers; by default the
# machine's load decides, and a busy one gives none).
#
# Usage: bench/save-side-by-side.sh [--build DIR] [--work DIR] [--runs N]
#          [--types eml,mbox,pst,msg,txt] [--stores mail,short] [--attachment-bytes N]
#          [--destination DIR] [--work-folder DIR] [--workers N] [--pin CPUS]
#          [--no-samples] [SIZE...]
#   SIZE: messages of a synthetic store, "10k" or "10000"; default 10k 100k 250k.
#   "0" (alone) runs the sample stores only.
# Quick run: bench/save-side-by-side.sh --runs 1 --types eml --stores short 10k
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=build
work=${TMPDIR:-/tmp}/ost-save-side-by-side
runs=3
types=eml,mbox,pst,msg
attachmentBytes=20480
kinds=mail,short
pin=
destination=
workFolder=${TMPDIR:-/tmp}
workers=()
samples=1
sizes=()
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --types) types=$2; shift 2 ;;
    --attachment-bytes) attachmentBytes=$2; shift 2 ;;
    --stores) kinds=$2; shift 2 ;;
    --pin) pin=$2; shift 2 ;;
    --destination) destination=$2; shift 2 ;;
    --work-folder) workFolder=$2; shift 2 ;;
    --workers) workers=(--workers "$2"); shift 2 ;;
    --no-samples) samples=0; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) sizes+=("$1"); shift ;;
    esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10k 100k 250k)

build=$(cd "$build" && pwd)
saveStore=$build/tests/export/save_store
storeDriver=$build/bench/StoreDriver
fixtures=$root/../shared/fixtures/pst-extractor-npm
[ -d "$fixtures" ] || fixtures=/work/shared/fixtures/pst-extractor-npm
pinned=()
[ -z "$pin" ] || pinned=(taskset -c "$pin")
for tool in "$saveStore" "$storeDriver" /usr/bin/time /usr/bin/python3 "$(command -v readpst || true)"; do
    [ -n "$tool" ] && [ -x "$tool" ] || { echo "missing: ${tool:-readpst} (build save_store and StoreDriver; scripts/setup.sh installs readpst)" >&2; exit 1; }
done
mkdir -p "$work" "$workFolder"
scratch=$(mktemp -d "$work/runs-XXXXXX")
outputs=$scratch
if [ -n "$destination" ]; then
    mkdir -p "$destination"
    outputs=$(mktemp -d "$destination/runs-XXXXXX")
fi
trap 'rm -rf "$scratch" "$outputs"' EXIT

# "FOLDER (file system)".
place() {
    printf '%s (%s)' "$(cd "$1" && pwd)" "$(stat -f -c %T "$1")"
}

# "messages attachments" of what a reader or we wrote: MODE eml|mbox|msg, then files.
# An attachment is a part with a file name or an attachment disposition, or an
# embedded message; the parts of an embedded message are its own, not counted.
count_py='
import email, email.policy, mailbox, sys
mode, paths = sys.argv[1], sys.argv[2:]
def parts(part, top):
    if not top and part.get_content_type() == "message/rfc822":
        return 1
    if part.is_multipart():
        return sum(parts(p, False) for p in part.get_payload())
    if top:
        return 0
    return 1 if part.get_content_disposition() == "attachment" or part.get_filename() else 0
messages = attachments = 0
for path in paths:
    if mode == "msg":
        import olefile
        with olefile.OleFileIO(path) as ole:
            messages += 1
            attachments += sum(1 for e in ole.listdir(streams=False, storages=True)
                               if len(e) == 1 and e[0].startswith("__attach_version1.0_"))
    elif mode == "mbox":
        for m in mailbox.mbox(path, factory=lambda f: email.message_from_binary_file(f, policy=email.policy.compat32)):
            messages += 1
            attachments += parts(m, True)
    else:
        with open(path, "rb") as f:
            m = email.message_from_binary_file(f, policy=email.policy.compat32)
        messages += 1
        attachments += parts(m, True)
print(messages, attachments)
'

# Sums the counts over every file below DIR matching the find tests.
count_files() {
    local mode=$1 dir=$2; shift 2
    find "$dir" -type f "$@" -print0 | xargs -0 -r /usr/bin/python3 -c "$count_py" "$mode" |
        awk '{ m += $1; a += $2 } END { printf "%d %d\n", m, a }'
}

# Counts of our output for TYPE in DIR.
count_ours() {
    local type=$1 dir=$2
    case $type in
    eml) count_files eml "$dir" -iname '*.eml' ;;
    mbox) count_files mbox "$dir" ;;
    msg) count_files msg "$dir" -iname '*.msg' ;;
    txt) echo "$(find "$dir" -type f -iname '*.txt' | wc -l) -" ;;
    pst)
        local back=$dir.readback total="0 0"
        mkdir -p "$back"
        find "$dir" -type f -iname '*.pst' -print0 | while IFS= read -r -d '' pst; do
            local one=$back/$(basename "$pst")
            mkdir -p "$one"
            readpst -q -r -j 0 -o "$one" "$pst" >/dev/null 2>&1 || true
        done
        count_files mbox "$back"
        rm -rf "$back" ;;
    esac
}

# Counts of readpst's output for TYPE in DIR. readpst -m writes each message
# twice, as EML and as MSG: the PST column counts the EML files, the MSG
# column the MSG files.
count_peer() {
    local type=$1 dir=$2
    case $type in
    eml|pst) count_files eml "$dir" -iname '*.eml' ;;
    mbox) count_files mbox "$dir" ;;
    msg) count_files msg "$dir" -iname '*.msg' ;;
    *) echo "- -" ;;
    esac
}

peer_flag() {
    case $1 in eml) printf '%s' -e ;; mbox) printf '%s' -r ;; *) printf '%s' -m ;; esac
}

# Runs one side into a fresh OUT folder under /usr/bin/time; prints
# "seconds peakKB userSeconds systemSeconds status".
timed_run() {
    local out=$1; shift
    rm -rf "$out"; mkdir -p "$out"
    local status=0
    /usr/bin/time -f '%e %M %U %S' -o "$scratch/time" "${pinned[@]}" "$@" >"$scratch/log" 2>&1 || status=$?
    # time writes a "Command exited with non-zero status" line first then.
    echo "$(tail -n 1 "$scratch/time") $status"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

to_count() {
    case $1 in
    *[kK]) echo $(( ${1%[kK]} * 1000 )) ;;
    *) echo "$1" ;;
    esac
}

stores=()
for size in "${sizes[@]}"; do
    messages=$(to_count "$size")
    [ "$messages" -gt 0 ] || continue
    for kind in ${kinds//,/ }; do
        case $kind in
        mail) store=$work/mail-unicode-$messages-$attachmentBytes.pst
              write=(write-mail "$messages" 1000 "$attachmentBytes") ;;
        short) store=$work/short-mail-unicode-$messages.pst
               write=(write-short-mail "$messages" 1000) ;;
        *) echo "unknown store kind $kind" >&2; exit 2 ;;
        esac
        if [ ! -f "$store" ]; then
            echo "writing $store ..." >&2
            "$storeDriver" "${write[0]}" "$store.part" "${write[@]:1}"
            mv "$store.part" "$store"
        fi
        stores+=("$store")
    done
done
if [ "$samples" = 1 ]; then
    stores+=("$fixtures/enron.pst" "$fixtures/mtnman1965@outlook.com.ost")
fi

echo "readpst $(readpst -V 2>&1 | head -n 1 | sed 's/.*v//'), $runs run(s) a side, $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
echo "${pin:+pinned to CPUs $pin; }cpu s = user + system seconds (median)"
echo "our work folder under $(place "$workFolder"); outputs under $(place "$outputs")${workers:+; our side with ${workers[1]} workers}"
printf '%-34s %-5s %24s %26s %7s  %-15s %-15s %s\n' store type "ours s / cpu s (peak MB)" "readpst s / cpu s (peak MB)" ratio "messages o/r" "attachments o/r" "load" 
for store in "${stores[@]}"; do
    [ -f "$store" ] || { echo "missing store $store" >&2; continue; }
    cat "$store" >/dev/null  # both sides start from the page cache
    name=$(basename "$store")
    for type in ${types//,/ }; do
        flag=$(peer_flag "$type")
        : >"$scratch/ours"; : >"$scratch/peer"
        load=$(cut -d ' ' -f 1 /proc/loadavg)
        oursFailed=0; peerFailed=0
        for ((run = 1; run <= runs; ++run)); do
            for side in $( ((run % 2)) && echo "ours peer" || echo "peer ours"); do
                # readpst writes no TXT: ours runs alone.
                if [ "$side" = peer ] && [ "$type" = txt ]; then
                    continue
                elif [ "$side" = ours ]; then
                    read -r secs kb user sys status < <(timed_run "$outputs/out-ours" env TMPDIR="$workFolder" "$saveStore" "$store" / "$outputs/out-ours" --type "$type" "${workers[@]}")
                    [ "$status" = 0 ] || oursFailed=$status
                else
                    read -r secs kb user sys status < <(timed_run "$outputs/out-peer" readpst -q "$flag" -j 0 -o "$outputs/out-peer" "$store")
                    [ "$status" = 0 ] || peerFailed=$status
                fi
                echo "$secs $kb $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" >>"$scratch/$side"
            done
        done
        ours=$(cut -d ' ' -f 1 "$scratch/ours" | median)
        peer=$(cut -d ' ' -f 1 "$scratch/peer" | median)
        oursCpu=$(cut -d ' ' -f 3 "$scratch/ours" | median)
        peerCpu=$(cut -d ' ' -f 3 "$scratch/peer" | median)
        oursMb=$(cut -d ' ' -f 2 "$scratch/ours" | sort -n | tail -n 1 | awk '{ printf "%.0f", $1 / 1024 }')
        peerMb=$(cut -d ' ' -f 2 "$scratch/peer" | sort -n | tail -n 1 | awk '{ printf "%.0f", $1 / 1024 }')
        read -r om oa < <(count_ours "$type" "$outputs/out-ours")
        read -r pm pa < <(count_peer "$type" "$outputs/out-peer")
        ratio=$(awk -v p="$peer" -v o="$ours" 'BEGIN { if (o > 0) printf "%.2f", p / o; else print "-" }')
        note=""
        [ "$oursFailed" = 0 ] || note+=" (save_store exit $oursFailed)"
        [ "$peerFailed" = 0 ] || note+=" (readpst exit $peerFailed)"
        if [ "$type" = txt ]; then
            peer=- peerCpu=- peerMb=- ratio=-
        elif [ "$om $oa" != "$pm $pa" ]; then
            note+=" counts differ"
        fi
        printf '%-34s %-5s %7s / %6s (%6s) %9s / %6s (%6s) %7s  %-15s %-15s %s%s\n' "$name" "$type" "$ours" "$oursCpu" \
            "$oursMb" "$peer" "$peerCpu" "$peerMb" "$ratio" "$om/$pm" "$oa/$pa" "$load" "$note"
        rm -rf "$outputs/out-ours" "$outputs/out-peer"
    done
done
echo "load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the end"

#!/usr/bin/env bash
# Prints a 16-line invoice through a real print system: a private CUPS
# scheduler with a cups-pdf queue, the print engine on a QPrinter for that
# queue, and the PDF that cups-pdf writes checked with pdfinfo (2 pages of
# 230 x 270 mm, 651 x 765 pt). The scheduler is our own instance on a socket
# in a temporary folder, so it neither needs nor disturbs a system cupsd and
# parallel runs do not meet.
#
# usage: cups_print_test.sh PATH-TO-cupsjob
set -u

job_program=${1:?usage: $0 PATH-TO-cupsjob}
skip=77
export PATH="$PATH:/usr/sbin:/sbin"

say() { echo "cups test: $*"; }
fail() {
    echo "FAIL: $*" >&2
    if [ -n "${work:-}" ] && [ -f "$work/log/error_log" ]; then
        echo "--- last scheduler log lines ---" >&2
        grep -E '^[EW] |cups-pdf|Job [0-9]+\] (Job|PID)' "$work/log/error_log" | tail -n 25 >&2
    fi
    exit 1
}

# cups-pdf runs as root under cupsd and writes as the submitting user.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the real print test runs as root only (cupsd must start the cups-pdf backend as root)"
    exit $skip
fi
for tool in cupsd lpadmin lpstat pdfinfo timeout; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "$tool not found: install cups, printer-driver-cups-pdf and poppler-utils (tools/setup.sh does)"
done
[ -x /usr/lib/cups/backend/cups-pdf ] || fail "no cups-pdf backend: install printer-driver-cups-pdf"
[ -x "$job_program" ] || fail "test program $job_program is missing"
ppd=
for candidate in /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/cups/model/CUPS-PDF_opt.ppd \
    /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd /usr/share/cups/model/CUPS-PDF_noopt.ppd; do
    if [ -f "$candidate" ]; then ppd=$candidate; break; fi
done
[ -n "$ppd" ] || fail "no CUPS-PDF PPD found under /usr/share/ppd/cups-pdf"

# Where cups-pdf puts root's files: "Out" of its configuration, whose
# ${HOME} and ${USER} it expands per user (its built-in default applies when
# the key is absent).
conf=/etc/cups/cups-pdf.conf
out_dir=
if [ -r "$conf" ]; then
    out_dir=$(sed -n 's/^[[:space:]]*Out[[:space:]]\{1,\}\(.*[^[:space:]]\)[[:space:]]*$/\1/p' "$conf" | tail -n 1)
fi
[ -n "$out_dir" ] || out_dir='/var/spool/cups-pdf/${USER}'
root_home=$(getent passwd root | cut -d: -f6)
out_dir=${out_dir//'${HOME}'/${root_home:-/root}}
out_dir=${out_dir//'${USER}'/root}
say "cups-pdf writes to $out_dir"

work=$(mktemp -d /tmp/brelvo-cups.XXXXXX) || fail "cannot create a temporary folder"
queue=brelvo_test_$$
token=brelvo_cups_$$_$RANDOM
cupsd_pid=
pdf=

cleanup() {
    if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
        kill -TERM "$cupsd_pid" 2>/dev/null
        for _ in $(seq 1 50); do
            kill -0 "$cupsd_pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -0 "$cupsd_pid" 2>/dev/null && kill -KILL "$cupsd_pid" 2>/dev/null
        wait "$cupsd_pid" 2>/dev/null
    fi
    [ -n "$pdf" ] && rm -f "$pdf"
    rm -f "/var/log/cups/cups-pdf-${queue}_log"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

chmod 755 "$work"
mkdir -p "$work/conf" "$work/spool/tmp" "$work/cache" "$work/state" "$work/log"
# Filters run as lp and read the spooled files.
chgrp lp "$work/spool" 2>/dev/null && chmod 710 "$work/spool"
chmod 1777 "$work/spool/tmp"

cat >"$work/conf/cups-files.conf" <<CONF
SystemGroup root
ServerRoot $work/conf
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
FileDevice No
CONF
cat >"$work/conf/cupsd.conf" <<CONF
LogLevel debug
Listen $work/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER=$work/cups.sock

ready=
for _ in $(seq 1 100); do
    kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd exited at start: $(cat "$work/log/cupsd.out")"
    if lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; then ready=1; break; fi
    sleep 0.2
done
[ -n "$ready" ] || fail "cupsd did not answer within 20 s"
say "scheduler running (pid $cupsd_pid)"

lpadmin -p "$queue" -E -v cups-pdf:/ -P "$ppd" 2>"$work/log/lpadmin.err" ||
    fail "lpadmin could not add the queue: $(cat "$work/log/lpadmin.err")"
lpstat -p "$queue" >/dev/null 2>&1 || fail "queue $queue was not created"

touch "$work/start"
sleep 1 # file times have whole-second resolution on some systems
QT_QPA_PLATFORM=offscreen timeout 120 "$job_program" "$queue" "$token" || fail "the print program failed (exit $?)"

# The job is done once the scheduler lists it as completed.
done_=
for _ in $(seq 1 240); do
    if [ -n "$(lpstat -W completed -o "$queue" 2>/dev/null)" ]; then done_=1; break; fi
    if lpstat -p "$queue" 2>/dev/null | grep -q disabled; then fail "the queue stopped: $(lpstat -p "$queue" -l 2>&1)"; fi
    sleep 0.5
done
[ -n "$done_" ] || fail "the job did not complete within 120 s: $(lpstat -W not-completed -o "$queue" 2>&1)"
grep -q 'Job completed' "$work/log/error_log" || fail "the job did not complete normally"

# cups-pdf names the file after the document title; fall back to the one
# new file of this run.
for _ in $(seq 1 20); do
    pdf=$(find "$out_dir" -maxdepth 1 -type f -name "*${token}*.pdf" 2>/dev/null | head -n 1)
    [ -n "$pdf" ] && break
    sleep 0.5
done
if [ -z "$pdf" ]; then
    new=$(find "$out_dir" -maxdepth 1 -type f -name '*.pdf' -newer "$work/start" 2>/dev/null)
    [ "$(printf '%s\n' "$new" | grep -c .)" -eq 1 ] || fail "no single new PDF in $out_dir (found: ${new:-none})"
    pdf=$new
fi
say "job written to $pdf"

info=$(pdfinfo -f 1 -l 9 "$pdf" 2>&1) || fail "pdfinfo cannot read $pdf: $info"
pages=$(printf '%s\n' "$info" | awk '/^Pages:/ {print $2}')
[ "$pages" = 2 ] || fail "expected 2 pages, got ${pages:-none}"
for page in 1 2; do
    size=$(printf '%s\n' "$info" | awk -v p="$page" '$1 == "Page" && $2 == p && $3 == "size:" {print $4, $6}')
    [ -n "$size" ] || fail "pdfinfo shows no size for page $page"
    # 230 x 270 mm = 651.97 x 765.35 pt; whole points as the drivers round them.
    read -r w h <<<"$size"
    awk -v w="$w" -v h="$h" 'BEGIN { exit !(int(w) == 651 && int(h) == 765) }' ||
        fail "page $page is $w x $h pt, expected 651 x 765 pt"
    say "page $page: $w x $h pt"
done
echo "PASS"

#!/bin/sh
# auto.scpt - starts an application bundle and reports whether it is still running a little later.
#
#   sh auto.scpt APP_PATH
#
# Starts APP_PATH/Contents/MacOS/<CFBundleExecutable from Contents/Info.plist> in the background, detached
# and with its output going nowhere (so whoever reads this script's output sees the end when the script
# ends), then watches it for up to 3 seconds:
#   "process quit"                    it has ended
#   "not allow, but process still"    it is still running
#   "nothing to start"                there is no Info.plist, no CFBundleExecutable or no executable file
# The argument is only ever used as a quoted path.

app="$1"
plist="$app/Contents/Info.plist"
wait_tenths=30

nothing_to_start() {
    echo "nothing to start"
    exit 0
}

# The <string> after <key>CFBundleExecutable</key> in an XML property list, entities decoded.
bundle_executable() {
    tr '\n\r\t' '   ' < "$1" |
        sed -n 's/.*<key>[[:space:]]*CFBundleExecutable[[:space:]]*<\/key>[[:space:]]*<string>\([^<]*\)<\/string>.*/\1/p' |
        sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&amp;/\&/g'
}

# True while the process exists and is not a zombie waiting to be reaped.
is_running() {
    [ -r "/proc/$1/stat" ] || return 1
    state=$(sed 's/^.*) \(.\).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != "Z" ] && [ "$state" != "X" ]
}

[ -f "$plist" ] || nothing_to_start

name=$(bundle_executable "$plist")

# The name must stay inside Contents/MacOS.
case "$name" in
    "" | . | .. | */*) nothing_to_start ;;
esac

executable="$app/Contents/MacOS/$name"

if [ ! -f "$executable" ] || [ ! -x "$executable" ]; then
    nothing_to_start
fi

# A session of its own, so the application outlives this script and whatever started it.
if command -v setsid > /dev/null 2>&1; then
    setsid "$executable" < /dev/null > /dev/null 2>&1 &
else
    "$executable" < /dev/null > /dev/null 2>&1 &
fi
pid=$!

tenths=0
while [ "$tenths" -lt "$wait_tenths" ]; do
    if ! is_running "$pid"; then
        echo "process quit"
        exit 0
    fi
    sleep 0.1
    tenths=$((tenths + 1))
done

if is_running "$pid"; then
    echo "not allow, but process still"
else
    echo "process quit"
fi

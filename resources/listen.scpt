#!/bin/sh
# listen.scpt - waits until an application has been quit, then confirms that it is in place.
#
#   sh listen.scpt APP_PATH
#
# Waits (at most 10 minutes, looking every half second) until no process runs the bundle's executable,
# APP_PATH/Contents/MacOS/<CFBundleExecutable from Contents/Info.plist>, then prints "app found" when
# APP_PATH/Contents/Info.plist exists, else "app not found".
# The argument is only ever used as a quoted path.

app="$1"
plist="$app/Contents/Info.plist"
wait_halves=1200

# The <string> after <key>CFBundleExecutable</key> in an XML property list, entities decoded.
bundle_executable() {
    tr '\n\r\t' '   ' < "$1" |
        sed -n 's/.*<key>[[:space:]]*CFBundleExecutable[[:space:]]*<\/key>[[:space:]]*<string>\([^<]*\)<\/string>.*/\1/p' |
        sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&amp;/\&/g'
}

newline='
'

# True when a process runs the file: as its program (the process's executable, or its first argument), or
# as the script an interpreter was started with (the second argument, as a #! line does it). grep picks
# the few processes whose arguments mention the file at all, so the check stays cheap every half second.
is_running() {
    target="$1"
    resolved=$(readlink -f "$target" 2>/dev/null) || resolved="$target"
    # ls -l shows each process's executable as "... /proc/PID/exe -> /its/path"; the names are all numeric.
    # shellcheck disable=SC2012
    if ls -l /proc/[0-9]*/exe 2>/dev/null | {
        while IFS= read -r line; do
            case "$line" in
                *" -> $resolved") exit 0 ;;
            esac
        done
        exit 1
    }; then
        return 0
    fi
    for cmdline in $(grep -laF -e "${target##*/}" /proc/[0-9]*/cmdline 2>/dev/null | tr '\n' ' '); do
        [ "$cmdline" = "/proc/$$/cmdline" ] && continue
        args=$(tr '\0' '\n' 2>/dev/null < "$cmdline") || continue
        first=${args%%"$newline"*}
        rest=${args#*"$newline"}
        second=${rest%%"$newline"*}
        for arg in "$first" "$second"; do
            if [ "$arg" = "$target" ] || [ "$arg" = "$resolved" ]; then
                return 0
            fi
        done
    done
    return 1
}

name=""
[ -f "$plist" ] && name=$(bundle_executable "$plist")

case "$name" in
    "" | . | .. | */*) ;;
    *)
        executable="$app/Contents/MacOS/$name"
        halves=0
        while [ "$halves" -lt "$wait_halves" ] && is_running "$executable"; do
            sleep 0.5
            halves=$((halves + 1))
        done
        ;;
esac

if [ -f "$plist" ]; then
    echo "app found"
else
    echo "app not found"
fi

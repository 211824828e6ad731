#!/bin/sh
# check.scpt - confirms that an application is in place.
#
#   sh check.scpt sonwick     the companion application in the user's Applications folder
#   sh check.scpt APP_PATH    any application bundle
#
# Prints "app found" when the bundle's Contents/Info.plist exists, else "app not found".
# The argument is only ever used as a quoted path.

if [ "$1" = "sonwick" ]; then
    # The program falls back to the account's home folder when HOME is unset; so does this.
    home="${HOME:-}"
    [ -n "$home" ] || home=$(getent passwd "$(id -u)" | cut -d: -f6)
    app="$home/Applications/Sonwick.app"
else
    app="$1"
fi

if [ -n "$app" ] && [ -f "$app/Contents/Info.plist" ]; then
    echo "app found"
else
    echo "app not found"
fi

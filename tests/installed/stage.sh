#!/bin/sh
# Puts the built program where a user would have it, under DEST/root:
#
#   stage.sh prefix BUILD DEST   cmake --install into DEST/root/usr
#   stage.sh deb BUILD DEST      the .deb made by CPack (kept in DEST/package), unpacked with dpkg-deb -x
#
# and writes DEST/launch/vorlan, which starts the installed program by name through PATH, as a desktop
# launcher does, so the program has to find its files from where it really is.
set -eu
kind=$1
build=$(realpath "$2")
dest=$3

rm -rf "$dest"
mkdir -p "$dest/root" "$dest/launch"
dest=$(realpath "$dest")

case "$kind" in
prefix)
    cmake --install "$build" --prefix "$dest/root/usr" > "$dest/install.log"
    ;;
deb)
    (cd "$build" && cpack -G DEB -B "$dest/package") > "$dest/cpack.log" 2>&1 || { cat "$dest/cpack.log"; exit 1; }
    dpkg-deb -x "$dest"/package/*.deb "$dest/root"
    ;;
*)
    echo "stage.sh: unknown kind $kind" >&2
    exit 2
    ;;
esac

cat > "$dest/launch/vorlan" <<LAUNCHER
#!/bin/sh
PATH="$dest/root/usr/bin:\$PATH" exec vorlan "\$@"
LAUNCHER
chmod +x "$dest/launch/vorlan"

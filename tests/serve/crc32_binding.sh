#!/bin/sh
# libpng's crc32 must be zlib's: libunicorn exports one too, and the first
# library loaded that defines a symbol serves it to all (link order).
#     crc32_binding.sh ZEPHEL DIR
set -u
bindings=$(LD_DEBUG=bindings "$1" render Compass -o "$2/crc32_binding.png" 2>&1 >/dev/null |
           grep "libpng16[^ ]* .*normal symbol \`crc32'")
[ -n "$bindings" ] || { echo "libpng called no crc32 while writing a PNG"; exit 1; }
echo "$bindings"
echo "$bindings" | grep -q "to [^ ]*/libz\.so" || { echo "libpng's crc32 is not zlib's"; exit 1; }

#!/usr/bin/env bash
# Proves that the install tree stands on its own. Installs the build into a temporary prefix, moves
# the whole tree to another folder, then checks: the layout; that no installed text file and no
# RPATH points back into the build, source or first install folder; that neither the host library nor
# the plug-in needs libcurl; that the installed `replay` runs and finds the installed plug-in; the
# package's version file; that the embedding guide and the example host are installed in the
# documentation folder, the example as in the source tree; that the replay page is installed as in the
# source tree, with the screenshots its manual shows; that the example host, a project including
# every installed header and a host of the HTTP file manager build against the moved prefix alone, and
# the two hosts pass their own checks. Then installs every component but HttpFileManager into a third,
# clean folder, where the installed copy of the example host and the small host printed in the
# installed guide build from that folder alone and run, and the HTTP host finds no component to build
# with.
#
# Usage: check-package.sh BUILD_DIR SOURCE_DIR [CMAKE_ARGS...]
#   CMAKE_ARGS go to the configuration of the consumer projects (generator, compiler, flags).
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR [CMAKE_ARGS...]" >&2
    exit 2
fi
build_dir=$(realpath "$1")
source_dir=$(realpath "$2")
shift 2
consumer_args=("$@")
here=$(dirname "$(realpath "$0")")

work=$(mktemp -d "${TMPDIR:-/tmp}/replay-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
staging="$work/staging"
# The space checks that nothing splits the prefix path.
prefix="$work/moved/another place/ReplayStreamer"
plugin="$prefix/lib/ReplayStreamer/NullNetworkReplayStreaming.so"

fail() {
    echo "package test: FAILED: $*" >&2
    exit 1
}
step() {
    echo "== $*"
}
# Runs an installed or consumer program with nothing but its RPATH to find libraries.
run_alone() {
    env -u LD_LIBRARY_PATH -u LD_PRELOAD "$@"
}
# Fails when any text file under $1 names one of the folders that must not leak into it.
expect_no_leaked_paths() {
    local tree=$1 what=$2 forbidden matches
    for forbidden in "$build_dir" "$source_dir" "$staging"; do
        if matches=$(grep -rlIF -- "$forbidden" "$tree"); then
            fail "$what names $forbidden in: $matches"
        fi
    done
}
# Fails unless the program loads libHostCore.so from the moved prefix and misses no library.
expect_libraries_from_prefix() {
    local program=$1 listing loaded
    listing=$(run_alone ldd "$program") || fail "ldd $program"
    if grep -q "not found" <<<"$listing"; then
        fail "$program misses libraries: $listing"
    fi
    loaded=$(sed -n 's/^[[:space:]]*libHostCore\.so => \(.*\) (0x[0-9a-f]*)$/\1/p' <<<"$listing")
    [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$prefix/lib/libHostCore.so")" ] ||
        fail "$program does not load libHostCore.so from $prefix/lib: $listing"
}

step "install into $staging"
cmake --install "$build_dir" --prefix "$staging" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install"; }

step "move the install tree to $prefix"
mkdir -p "$(dirname "$prefix")"
mv "$staging" "$prefix"

step "layout"
for file in \
    bin/replay \
    lib/libHostCore.so \
    lib/ReplayStreamer/NullNetworkReplayStreaming.so \
    lib/cmake/ReplayStreamer/ReplayStreamerConfig.cmake \
    lib/cmake/ReplayStreamer/ReplayStreamerConfigVersion.cmake \
    lib/cmake/ReplayStreamer/ReplayStreamerTargets.cmake \
    include/ReplayStreamer/host/Core/Strings/String.h \
    include/ReplayStreamer/host/Engine/Tickable.h \
    include/ReplayStreamer/host/NetworkReplayStreaming/NetworkReplayStreamer.h \
    include/ReplayStreamer/Runtime/Json/Public/Serialization/JsonWriter.h \
    include/ReplayStreamer/Runtime/Json/Public/Serialization/JsonReader.h \
    include/ReplayStreamer/Runtime/Json/Public/ValueTree/JsonObject.h \
    include/ReplayStreamer/Runtime/Core/Public/Serialization/MemoryWriter.h \
    lib/libHttpFileManager.a \
    lib/cmake/ReplayStreamer/ReplayStreamerHttpFileManagerTargets.cmake \
    include/ReplayStreamer/Runtime/HttpFileManager/Public/FileManagerHttp.h \
    include/ReplayStreamer/Runtime/HttpFileManager/Public/HttpSavedDirScope.h \
    share/doc/ReplayStreamer/replay.md \
    share/doc/ReplayStreamer/format.md \
    share/doc/ReplayStreamer/embedding.md \
    share/doc/ReplayStreamer/examples/minimal-host/CMakeLists.txt \
    share/doc/ReplayStreamer/examples/minimal-host/main.cpp \
    share/doc/ReplayStreamer/examples/minimal-host/README.md \
    share/doc/ReplayStreamer/images/replay-page-list.png \
    share/ReplayStreamer/web/replays/index.html \
    share/ReplayStreamer/web/replays/replays.css \
    share/ReplayStreamer/web/replays/replays.js \
    share/ReplayStreamer/web/replays/replay-format.js; do
    [ -f "$prefix/$file" ] || fail "missing $file"
done

step "the installed example host is the source tree's"
diff -r "$source_dir/examples/minimal-host" "$prefix/share/doc/ReplayStreamer/examples/minimal-host" ||
    fail "the installed examples/minimal-host differs from the source tree's"

step "the installed replay page is the source tree's"
diff -r "$source_dir/web/replays" "$prefix/share/ReplayStreamer/web/replays" ||
    fail "the installed web/replays differs from the source tree's"

step "no installed file points into the build, source or first install folder"
expect_no_leaked_paths "$prefix" "the install tree"
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file")" = $'\x7fELF' ] || continue
    rpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    IFS=: read -r -a entries <<<"$rpath"
    for entry in "${entries[@]}"; do
        [[ $entry == '$ORIGIN'* ]] || fail "${file#"$prefix"/}: RPATH entry '$entry' is not relative to \$ORIGIN"
    done
done < <(find "$prefix" -type f -print0)

step "neither the host library nor the plug-in needs libcurl"
for library in "$prefix/lib/libHostCore.so" "$plugin"; do
    if readelf -d "$library" | grep -q 'NEEDED.*libcurl'; then
        fail "${library#"$prefix"/} needs libcurl"
    fi
done

step "installed replay runs from the moved tree"
version=$(run_alone "$prefix/bin/replay" --version) || fail "replay --version exits with $?"
[ -n "$version" ] || fail "replay --version prints nothing"
echo "$version"
expect_libraries_from_prefix "$prefix/bin/replay"
expect_libraries_from_prefix "$plugin"
# Listing needs the plug-in, which replay finds in the install tree by itself.
mkdir "$work/saved"
listing=$(run_alone "$prefix/bin/replay" --saved-dir "$work/saved" --json list) ||
    fail "replay list with the installed plug-in exits with $?"
[ "$listing" = "[]" ] || fail "replay list of an empty folder prints '$listing'"

step "version file"
cmake -DVERSION_FILE="$prefix/lib/cmake/ReplayStreamer/ReplayStreamerConfigVersion.cmake" \
    -DPOINTER_SIZE=$(($(getconf LONG_BIT) / 8)) -P "$here/CheckVersionFile.cmake" || fail "version file"

# Configures a consumer project from a copy outside our trees against the prefix $3 (the moved one by
# default); answers configure's status.
configure_consumer() {
    local name=$1 project_dir=$2 against=${3:-$prefix}
    cp -r "$project_dir" "$work/$name-src"
    cmake -S "$work/$name-src" -B "$work/$name-build" \
        -DCMAKE_PREFIX_PATH="$against" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
        "${consumer_args[@]}" >"$work/$name-configure.log" 2>&1
}
# Configures and builds a consumer project against the prefix $3 (the moved one by default).
build_consumer() {
    local name=$1 project_dir=$2 against=${3:-$prefix} found_dir
    configure_consumer "$name" "$project_dir" "$against" ||
        { cat "$work/$name-configure.log" >&2; fail "configure $name"; }
    found_dir=$(sed -n 's/^ReplayStreamer_DIR:[A-Z]*=//p' "$work/$name-build/CMakeCache.txt")
    [ "$found_dir" = "$against/lib/cmake/ReplayStreamer" ] ||
        fail "$name found the package in '$found_dir', not in $against"
    cmake --build "$work/$name-build" >"$work/$name-build.log" ||
        { cat "$work/$name-build.log" >&2; fail "build $name"; }
    expect_no_leaked_paths "$work/$name-build" "the $name build"
}

step "a project including every installed header builds against the moved prefix"
build_consumer all-headers "$here/all-headers"

step "the example host builds against the moved prefix and passes its checks"
build_consumer minimal-host "$source_dir/examples/minimal-host"
expect_libraries_from_prefix "$work/minimal-host-build/minimal-host"
run_alone "$work/minimal-host-build/minimal-host" || fail "minimal-host exits with $?"

step "a host of the HTTP file manager builds against the moved prefix and passes its checks"
build_consumer http-host "$here/http-host"
expect_libraries_from_prefix "$work/http-host-build/http-host"
run_alone "$work/http-host-build/http-host" || fail "http-host exits with $?"

# Every component but the HTTP file manager: what an engine that reads no URL installs.
without_http="$work/without-http"
step "install every component but HttpFileManager into $without_http"
for component in Runtime Development Documentation; do
    cmake --install "$build_dir" --prefix "$without_http" --component "$component" >>"$work/install-without-http.log" ||
        { cat "$work/install-without-http.log" >&2; fail "cmake --install --component $component"; }
done
if leftover=$(find "$without_http" -path '*HttpFileManager*' | grep .); then
    fail "the install without HttpFileManager holds: $leftover"
fi

installed_docs="$without_http/share/doc/ReplayStreamer"
step "the installed example host builds from the clean prefix alone and runs without the HTTP file manager"
build_consumer minimal-host-without-http "$installed_docs/examples/minimal-host" "$without_http"
run_alone "$work/minimal-host-without-http-build/minimal-host" || fail "minimal-host without HTTP exits with $?"

# The small host of the guide: the first cmake and the first cpp block after its heading.
step "the small host printed in the installed embedding guide builds and runs"
guide_host="$work/guide-host"
mkdir "$guide_host"
guide_block() {
    awk -v fence="\`\`\`$1" '/^## A complete small host$/ { on = 1 }
        on && $0 == fence && !inside && !done { inside = 1; next }
        inside && $0 == "```" { inside = 0; done = 1 }
        inside { print }' "$installed_docs/embedding.md"
}
guide_block cmake >"$guide_host/CMakeLists.txt"
guide_block cpp >"$guide_host/main.cpp"
grep -q "find_package(ReplayStreamer" "$guide_host/CMakeLists.txt" || fail "the guide's small host has no CMakeLists.txt"
grep -q "int main" "$guide_host/main.cpp" || fail "the guide's small host has no main.cpp"
build_consumer guide-host "$guide_host" "$without_http"
guide_output=$(run_alone "$work/guide-host-build/small-host") || fail "the guide's small host exits with $?"
# What the guide says it prints.
expected_output=$(awk '/^It prints$/ { on = 1; next } on && $0 == "```" { if (inside) exit; inside = 1; next }
    inside { print }' "$installed_docs/embedding.md")
[ -n "$expected_output" ] && [ "$guide_output" = "$expected_output" ] ||
    fail "the guide's small host printed '$guide_output', the guide says '$expected_output'"
if configure_consumer http-host-without-http "$here/http-host" "$without_http"; then
    fail "the HTTP host configures against a package without its component"
fi
grep -q "HttpFileManager" "$work/http-host-without-http-configure.log" ||
    fail "the HTTP host's configure failure does not name the missing component: $(cat "$work/http-host-without-http-configure.log")"

echo "package test: the moved install tree works on its own"

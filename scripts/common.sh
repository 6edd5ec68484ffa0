# Shared by ./run and ./test: install what is missing, configure and build.
QUORVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUORVEL_BUILD="${QUORVEL_BUILD:-$QUORVEL_ROOT/build}"

quorvel_install_packages() {
    local missing=() wanted=() pkg
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        wanted+=("$pkg")
    done <"$QUORVEL_ROOT/scripts/packages.txt"
    # One query for the whole list: a start with everything in place stays quick.
    local -A installed=()
    while read -r pkg; do
        installed["$pkg"]=1
    done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null \
        | awk '$NF == "installed" {print $1}')
    for pkg in "${wanted[@]}"; do
        [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

quorvel_build() {
    cmake -S "$QUORVEL_ROOT" -B "$QUORVEL_BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$QUORVEL_BUILD" -j"$(nproc)"
}

# Builds only what running needs, quietly: the compiler's output goes to a log that is shown
# only when the build fails. Configures only once; later builds re-run CMake by themselves
# when a CMakeLists.txt changes.
quorvel_build_programs() {
    local log="$QUORVEL_BUILD/build-programs.log" stamp="$QUORVEL_BUILD/.programs-built"
    mkdir -p "$QUORVEL_BUILD"
    # Nothing changed since the last build: asking make would cost a second or more.
    if [[ -f "$stamp" && -x "$QUORVEL_BUILD/bin/quorvel" && -x "$QUORVEL_BUILD/bin/quorvel-server" ]] &&
        [[ -z "$(cd "$QUORVEL_ROOT" && find src server cmake img CMakeLists.txt -newer "$stamp" \
            -print -quit 2>/dev/null)" ]]; then
        return 0
    fi
    if [[ ! -f "$QUORVEL_BUILD/CMakeCache.txt" ]]; then
        echo "Configuring the build in $QUORVEL_BUILD..."
        cmake -S "$QUORVEL_ROOT" -B "$QUORVEL_BUILD" -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 \
            || { cat "$log"; return 1; }
        echo "Building quorvel and quorvel-server (a few minutes the first time)..."
    fi
    cmake --build "$QUORVEL_BUILD" -j"$(nproc)" --target quorvel quorvel-server >"$log" 2>&1 \
        || { cat "$log"; echo "The build failed; its output is above and in $log"; return 1; }
    touch "$stamp"
}

# Debian source packages, for the scripts that build a library from one. Sourced; the caller
# defines say() and $state (where the fetch logs go) and $scratch (where sources are unpacked).

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi

# offer_debian_sources "PACKAGE VERSION-PREFIX"...: makes apt offer these source versions, adding
# a deb-src entry for bookworm when there is none.
offer_debian_sources() {
    offered() {
        local wanted
        for wanted in "$@"; do
            apt-cache showsrc "${wanted%% *}" 2>/dev/null | grep "^Version: ${wanted#* }" >/dev/null || return 1
        done
    }
    offered "$@" && return 0
    if ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
        /etc/apt/sources.list /etc/apt/sources.list.d; then
        say "adding a deb-src entry for bookworm"
        printf '%s\n' \
            'Types: deb-src' \
            'URIs: http://deb.debian.org/debian' \
            'Suites: bookworm bookworm-updates' \
            'Components: main' \
            'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
            '' \
            'Types: deb-src' \
            'URIs: http://deb.debian.org/debian-security' \
            'Suites: bookworm-security' \
            'Components: main' \
            'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
            "${as_root[@]}" tee /etc/apt/sources.list.d/debian-bookworm-src.sources >/dev/null
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update >&2
    offered "$@" || {
        say "apt does not offer the source packages $*"
        exit 1
    }
}

# debian_source PACKAGE UPSTREAM_VERSION: fetches and unpacks (with Debian's patches); prints the folder.
debian_source() {
    local package=$1 version=$2
    mkdir -p "$scratch/$package-src"
    # Newest Debian revision first; a mirror may list a revision that it does not serve.
    local revision fetched=false
    : >"$state/$package-source.log"
    for revision in $(apt-cache showsrc "$package" | sed -n "s/^Version: \(${version}[+-].*\)/\1/p" | sort -urV); do
        if (cd "$scratch/$package-src" && apt-get source "$package=$revision") >>"$state/$package-source.log" 2>&1; then
            fetched=true
            break
        fi
    done
    $fetched || {
        tail -n 20 "$state/$package-source.log" >&2
        say "apt-get source $package failed"
        exit 1
    }
    local folder
    folder=$(find "$scratch/$package-src" -mindepth 1 -maxdepth 1 -type d -name "$package-$version*")
    if [ -z "$folder" ] || [ "$(wc -l <<<"$folder")" -ne 1 ]; then
        say "the source of $package is not version $version"
        exit 1
    fi
    echo "$folder"
}

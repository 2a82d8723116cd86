#!/bin/sh
# Prints what this server's Linux distribution is, one "key: value" line each:
#   vendor, name, flavor, version, description
# from /etc/os-release (or /usr/lib/os-release), else /etc/lsb-release,
# /etc/debian_version, /etc/redhat-release or /etc/SuSE-release. A key that
# cannot be told is printed with an empty value; the status is 1 when no
# release file was found. The files are read as data, never run.
# DISTRO_ID_ROOT, when set, is a directory taken as the file system root.
root=${DISTRO_ID_ROOT:-}

vendor= name= flavor= version= description= id=

# Value of a KEY=value line: quotes removed, in double quotes \X read as X.
unquote() {
    case $1 in
        \"*\") v=${1#\"}; v=${v%\"}; printf '%s' "$v" | sed 's/\\\(.\)/\1/g' ;;
        \'*\') v=${1#\'}; v=${v%\'}; printf '%s' "$v" ;;
        *) printf '%s' "$1" ;;
    esac
}

# Assigns the KEY=value lines of file $1 whose keys are listed after it to
# shell variables named file_KEY (the last line of a key wins).
read_assignments() {
    file=$1; shift
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line#"${line%%[! 	]*}"}
        case $line in
            '#'*|=*) continue ;;
            *=*) ;;
            *) continue ;;
        esac
        key=${line%%=*}
        for wanted in "$@"; do
            if [ "$key" = "$wanted" ]; then
                value=$(unquote "${line#*=}")
                eval "file_$key=\$value"
            fi
        done
    done < "$file"
}

# Vendor of a distribution known by its os-release ID.
vendor_of() {
    case $1 in
        rhel|redhat) echo "Red Hat" ;;
        centos) echo "CentOS" ;;
        fedora) echo "Fedora" ;;
        sles|sled|sles_sap|opensuse*|suse) echo "SUSE" ;;
        debian) echo "Debian" ;;
        ubuntu) echo "Canonical" ;;
        ol|oracle) echo "Oracle" ;;
        rocky) echo "Rocky" ;;
        almalinux) echo "AlmaLinux" ;;
        *) return 1 ;;
    esac
}

lower() { printf '%s' "$1" | tr 'A-Z' 'a-z'; }

from_os_release() {
    file_NAME= file_ID= file_VERSION_ID= file_VERSION= file_PRETTY_NAME= file_VARIANT= file_VENDOR_NAME=
    read_assignments "$1" NAME ID VERSION_ID VERSION PRETTY_NAME VARIANT VENDOR_NAME
    id=$file_ID
    name=$file_NAME
    version=$file_VERSION_ID
    flavor=${file_VARIANT:-$id}
    vendor=$file_VENDOR_NAME
    [ -n "$vendor" ] || vendor=$(vendor_of "$id") || vendor=$name
    description=$file_PRETTY_NAME
    [ -n "$description" ] || description="$name${file_VERSION:+ $file_VERSION}"
}

from_lsb_release() {
    file_DISTRIB_ID= file_DISTRIB_RELEASE= file_DISTRIB_DESCRIPTION=
    read_assignments "$1" DISTRIB_ID DISTRIB_RELEASE DISTRIB_DESCRIPTION
    name=$file_DISTRIB_ID
    id=$(lower "$name")
    flavor=$id
    version=$file_DISTRIB_RELEASE
    vendor=$(vendor_of "$id") || vendor=$name
    description=${file_DISTRIB_DESCRIPTION:-$name${version:+ $version}}
}

from_debian_version() {
    IFS= read -r version < "$1" || [ -n "$version" ]
    vendor=Debian name="Debian GNU/Linux" flavor=debian
    description="$name${version:+ $version}"
}

# "Red Hat Enterprise Linux Server release 7.9 (Maipo)"
from_redhat_release() {
    IFS= read -r description < "$1" || [ -n "$description" ]
    case $description in
        *" release "*) name=${description%% release *}; version=${description#* release }; version=${version%% *} ;;
        *) name=$description ;;
    esac
    case $name in
        "Red Hat"*) id=rhel ;;
        CentOS*) id=centos ;;
        Fedora*) id=fedora ;;
        *) id=$(lower "${name%% *}") ;;
    esac
    vendor=$(vendor_of "$id") || vendor=${name%% *}
    case $name in
        *" Server"|*" Workstation"|*" Client"|*" Desktop"|*" ComputeNode") flavor=${name##* } ;;
        *) flavor=$id ;;
    esac
}

# "SUSE Linux Enterprise Server 11 (x86_64)" then "VERSION = 11", "PATCHLEVEL = 4"
from_suse_release() {
    IFS= read -r description < "$1" || [ -n "$description" ]
    major= patch=
    while IFS= read -r line; do
        case $line in
            VERSION*=*) major=$(printf '%s' "${line#*=}" | tr -d ' \t') ;;
            PATCHLEVEL*=*) patch=$(printf '%s' "${line#*=}" | tr -d ' \t') ;;
        esac
    done < "$1"
    name=$(printf '%s\n' "${description%% (*}" | sed 's/ [0-9][0-9.]*$//')
    version=$major
    [ -z "$patch" ] || [ "$patch" = 0 ] || version="$major.$patch"
    vendor=SUSE
    case $name in
        *"Enterprise Server"*) flavor=sles ;;
        *"Enterprise Desktop"*) flavor=sled ;;
        *[Oo]pen[Ss][Uu][Ss][Ee]*) flavor=opensuse ;;
        *) flavor=suse ;;
    esac
}

found=1
if [ -f "$root/etc/os-release" ]; then from_os_release "$root/etc/os-release"
elif [ -f "$root/usr/lib/os-release" ]; then from_os_release "$root/usr/lib/os-release"
elif [ -f "$root/etc/lsb-release" ]; then from_lsb_release "$root/etc/lsb-release"
elif [ -f "$root/etc/debian_version" ]; then from_debian_version "$root/etc/debian_version"
elif [ -f "$root/etc/redhat-release" ]; then from_redhat_release "$root/etc/redhat-release"
elif [ -f "$root/etc/SuSE-release" ]; then from_suse_release "$root/etc/SuSE-release"
else found=0
fi

# One line per key, whatever the files held.
one_line() { printf '%s' "$1" | tr '\n\r' '  '; }
printf 'vendor: %s\n' "$(one_line "$vendor")"
printf 'name: %s\n' "$(one_line "$name")"
printf 'flavor: %s\n' "$(one_line "$flavor")"
printf 'version: %s\n' "$(one_line "$version")"
printf 'description: %s\n' "$(one_line "$description")"
[ "$found" = 1 ]

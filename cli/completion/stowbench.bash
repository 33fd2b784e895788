# bash completion for stowbench: subcommands, then the chosen one's options,
# files and folders for upload, and the operating systems for --os.

_stowbench() {
    local cur prev words cword
    _init_completion || return

    local subcommands="upload list download delete sync login logout"
    local common="--server --help"
    local metadata="--os --package --version --distro --release"
    local sub="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            -*) ;;
            *) sub="${words[i]}"; break ;;
        esac
    done

    if [[ -z $sub ]]; then
        COMPREPLY=($(compgen -W "$subcommands --help --version" -- "$cur"))
        return
    fi

    case "$prev" in
        --os) COMPREPLY=($(compgen -W "linux windows" -- "$cur")); return ;;
        -o|--output) _filedir; return ;;
        --server|--package|--version|--distro|--release|--file|--retries|--jobs|-j) return ;;
    esac

    local options
    case "$sub" in
        upload) options="$metadata --skip-existing --retries --jobs --dry-run --json $common" ;;
        list) options="--os --package --distro --release --json $common" ;;
        download) options="$metadata --file --verify --output --retries $common" ;;
        delete) options="$metadata --file --yes $common" ;;
        sync) options="--json $common" ;;
        login|logout) options="$common" ;;
        *) return ;;
    esac
    if [[ $cur == -* || $sub != upload ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _filedir
    fi
} && complete -F _stowbench stowbench

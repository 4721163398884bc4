# bash completion for keepframe: commands, their options, option values,
# and album titles for --album-id (asked of `keepframe albums`).

_keepframe_album_titles() {
    local program=${1/#\~/$HOME} cur=$2 title
    command -v "$program" > /dev/null 2>&1 || program=keepframe
    # The word as typed may hold backslashes or an opening quote.
    cur=${cur//\\/}
    cur=${cur#[\"\']}
    while IFS=$'\t' read -r _ title; do
        [[ $title == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$title")")
    done < <("$program" albums 2> /dev/null)
}

_keepframe() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --option=value: bash splits the word at "=".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()

    local commands="albums photos tree export backup-all report status diff verify manifest cleanup restore doctor
        retry-failed failures sidecar version help"
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "$commands --help -h --version -v" -- "$cur"))
        return
    fi
    if [[ ${COMP_WORDS[1]} == help ]]; then
        ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    case $prev in
        --album-id) _keepframe_album_titles "${COMP_WORDS[0]}" "$cur"; return ;;
        --out | --to) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2> /dev/null; return ;;
        --manifest) COMPREPLY=($(compgen -W "jsonl sqlite" -- "$cur")); return ;;
        --sort) COMPREPLY=($(compgen -W "oldest newest" -- "$cur")); return ;;
        --media) COMPREPLY=($(compgen -W "photos videos all" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "jpeg heic png webp" -- "$cur")); return ;;
        --checksum) COMPREPLY=($(compgen -W "none sha256" -- "$cur")); return ;;
        --xmp-privacy) COMPREPLY=($(compgen -W "keep strip-location strip-address" -- "$cur")); return ;;
        --xmp-keywords) COMPREPLY=($(compgen -W "album-path album none" -- "$cur")); return ;;
        --xmp-rating) COMPREPLY=($(compgen -W "favorite none" -- "$cur")); return ;;
        --size | --quality | --concurrency | --retry | --min-size | --max-size | --since | --date-template | \
            --exclude-album) return ;;
    esac

    local command=${COMP_WORDS[1]}
    local exportSwitches="--originals --include-videos --no-manifest --log --dry-run -n --only-favorites --json --verify
        --metadata-only --reverse-geocode --quiet -q --init
        --no-preview-metadata"
    local exportValues="--out --manifest --sort --size --quality --concurrency --since --media --format --sidecar
        --checksum --xmp-privacy --xmp-keywords --xmp-rating --retry --min-size --max-size --date-template"
    local options=
    case $command in
        albums) options="--json" ;;
        photos) options="--album-id --json" ;;
        export)
            if [[ $prev == --sidecar ]]; then
                COMPREPLY=($(compgen -W "none xmp json xmp,json" -- "$cur"))
                return
            fi
            options="--album-id $exportValues $exportSwitches"
            ;;
        backup-all)
            if [[ $prev == --sidecar ]]; then
                COMPREPLY=($(compgen -W "none xmp json xmp,json" -- "$cur"))
                return
            fi
            options="--exclude-album --deep $exportValues $exportSwitches"
            ;;
        report) options="--out --manifest --json --quiet -q" ;;
        status) options="--out --manifest --json --quiet -q" ;;
        diff) options="--album-id --out --manifest --json --quiet -q" ;;
        verify) options="--out --manifest --sidecar --strict --deep --json --repair --originals --quiet -q" ;;
        manifest)
            if ((COMP_CWORD == 2)); then
                COMPREPLY=($(compgen -W "repair" -- "$cur"))
                return
            fi
            options="--out --manifest --checksum --dry-run -n --json --quiet -q"
            ;;
        cleanup) options="--out --manifest --dry-run -n --json --quiet -q" ;;
        restore) options="--out --to --album-id --manifest --dry-run -n --json --quiet -q" ;;
        doctor) options="--out --manifest --json --quiet -q" ;;
        retry-failed) options="--out --clear-on-success --quiet -q" ;;
        failures)
            if ((COMP_CWORD == 2)); then
                COMPREPLY=($(compgen -W "list clear" -- "$cur"))
                return
            fi
            options="--out --json --quiet -q"
            ;;
        sidecar)
            if ((COMP_CWORD == 2)); then
                COMPREPLY=($(compgen -W "inspect" -- "$cur"))
                return
            fi
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -f -X '!*.xmp' -- "$cur") $(compgen -d -- "$cur"))
                compopt -o filenames 2> /dev/null
                return
            fi
            options="--json"
            ;;
        *) return ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}

complete -F _keepframe keepframe

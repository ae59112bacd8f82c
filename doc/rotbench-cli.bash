# bash completion for rotbench-cli: its commands, each command's options (read from its own
# --help, so they are never out of date), the values of the options that take a fixed set,
# algorithm numbers and names, and file names by what each option takes.
_rotbench_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cli=${COMP_WORDS[0]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        local commands
        commands=$("$cli" --help 2>/dev/null | awk '/^commands:/ { on = 1; next } /^$/ { on = 0 } on { print $1 }')
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]}
    case $prev in
    --engine)
        if [ "$command" = bench ] || [ "$command" = count ]; then COMPREPLY=($(compgen -W "plain tuned both" -- "$cur"))
        else COMPREPLY=($(compgen -W "plain tuned" -- "$cur")); fi
        return ;;
    --format)
        if [ "$command" = render ]; then COMPREPLY=($(compgen -W "png raw" -- "$cur"))
        else COMPREPLY=($(compgen -W "table csv json markdown" -- "$cur")); fi
        return ;;
    --sort) COMPREPLY=($(compgen -W "speed name" -- "$cur")); return ;;
    --threads) COMPREPLY=($(compgen -W "1 2 4 8 all" -- "$cur")); return ;;
    --algo)
        # Numbers, and names quoted for the shell: "boundary(int, pre)" holds a space and parentheses.
        COMPREPLY=($(compgen -W "$(seq 0 10) x" -- "$cur"))
        local n
        while IFS= read -r n; do
            [[ -n $n && $n == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$n")")
        done < <("$cli" --help 2>/dev/null | awk '/^algorithms:/ { on = 1; next } on && NF { sub(/^ *[0-9]+  /, ""); print }')
        return ;;
    --image) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -X '!*.[pP][nN][gG]' -- "$cur") $(compgen -d -- "$cur")); return ;;
    --a-arg|--b-arg) return ;;   # any argument for one side's worker
    --kernel) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -X '!*.so' -- "$cur") $(compgen -d -- "$cur")); return ;;
    --output|--json|--csv|--markdown|--chart|--per-angle|--angle-chart|--html)
        compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --angle|--angles|--rounds|--warmup|--min-sample-time|--max-time|--decide-time|--cpu|--fail-on-slower|--noise|--pairs|--seed|--cache)
        return ;;   # a number: nothing to offer
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$("$cli" "$command" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi
    # Arguments that are not options: compare's result files, ab's programs; otherwise files.
    compopt -o filenames 2>/dev/null
    if [ "$command" = compare ]; then COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
    else COMPREPLY=($(compgen -f -- "$cur")); fi
}
complete -F _rotbench_cli rotbench-cli

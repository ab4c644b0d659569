# Bash completion for varsmith: subcommands, the flags of each subcommand, and
# file paths where a command takes them. Install it as
# share/bash-completion/completions/varsmith, or source it from ~/.bashrc.

_varsmith() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local subcommand="" word i
  local -i positionals=0 after_separator=0
  local -A given=()

  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((after_separator)); then
      positionals+=1
      continue
    fi
    case $word in
      # A help or version flag ends the command line: nothing follows it.
      -h | --help | -V | --version) return 0 ;;
      --) after_separator=1 ;;
      -*) given[$word]=1 ;;
      *)
        if [[ -z $subcommand ]]; then
          subcommand=$word
        else
          positionals+=1
        fi
        ;;
    esac
  done

  local flags="" names=""
  local -i paths=0
  case $subcommand in
    "") names="check diff format help" flags="-h --help -V --version" ;;
    check) paths=2 flags="-h --help -V --version" ;;
    diff) paths=2 flags="--redact -h --help -V --version" ;;
    format) paths=1 flags="--in-place -h --help -V --version" ;;
    help) ((positionals == 0)) && names="check diff format" ;;
    *) return 0 ;;
  esac

  if [[ $cur == -* ]] && ((!after_separator)); then
    # A flag may be given once: offer only those not on the line yet.
    local flag offered=()
    for flag in $flags; do
      [[ -n ${given[$flag]} ]] || offered+=("$flag")
    done
    mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
  elif [[ -n $names ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
  elif ((positionals < paths)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  else
    COMPREPLY=()
  fi
}

complete -F _varsmith varsmith

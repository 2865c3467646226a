# Bash completion for beacon-record: its commands, options and files.
# Installed as share/bash-completion/completions/beacon-record; it needs
# bash alone, none of the bash-completion package's helpers.

_beacon_record() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$'\n'
  COMPREPLY=()

  # The values of options that take files, or times.
  case $prev in
    --after | --at)
      COMPREPLY=($(compgen -W 'now' -- "$cur"))
      return
      ;;
    --key | --ca-file)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --base)
      COMPREPLY=($(compgen -W $'http://\nhttps://' -- "$cur"))
      compopt -o nospace 2>/dev/null
      return
      ;;
    --max-flaws) return ;;  # a count, nothing to offer
  esac

  # The command: the first word past the options before it.
  local i=1 command=
  while ((i < COMP_CWORD)); do
    case ${COMP_WORDS[i]} in
      --base | --ca-file) ((i += 2)) ;;
      -*) ((i += 1)) ;;
      *)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  local words
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      words=$'--base\n--ca-file\n--json\n--stand-in\n--help\n--version'
    else
      words=$'last\ncurrent\nprevious\nnext\nstart-chain\nrange\naudit\ndecode\nverify\nfollow\ndraw'
    fi
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return
  fi

  case $command in
    audit) words=$'--key\n--max-flaws' ;;
    verify) words=$'--key' ;;
    follow) words=$'--key\n--after' ;;
    draw) words=$'--at\n--seed\n--key\n--integers\n--distinct\n--order' ;;
    *) words= ;;
  esac
  # Each option once.
  local given=$'\n'"${COMP_WORDS[*]:i+1:COMP_CWORD-i-1}"$'\n' option left=
  for option in $words; do
    [[ $given == *$'\n'"$option"$'\n'* ]] || left+=$option$'\n'
  done
  if [[ $cur == -* && -n $words ]]; then
    COMPREPLY=($(compgen -W "$left" -- "$cur"))
  elif [[ $command == decode || $command == verify ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  elif [[ $command =~ ^(current|previous|next|start-chain|range|audit)$ ]]; then
    COMPREPLY=($(compgen -W 'now' -- "$cur"))
  fi
}

complete -F _beacon_record beacon-record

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
    --after | --at | --from)
      COMPREPLY=($(compgen -W 'now' -- "$cur"))
      return
      ;;
    --key | --ca-file | --entrants | --receipt | --page | --archive)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --xml)
      compopt -o dirnames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --base | --proxy)
      COMPREPLY=($(compgen -W $'http://\nhttps://' -- "$cur"))
      compopt -o nospace 2>/dev/null
      return
      ;;
    # A count or a text, nothing to offer.
    --max-flaws | --label | --seed | --retries | --user-agent) return ;;
    --patience | --timeout | --connect-timeout)
      COMPREPLY=($(compgen -W $'90s\n15m\n2h' -- "$cur"))
      return
      ;;
  esac

  # The global options, taken before or after the command.
  local globals=$'--base\n--ca-file\n--json\n--stand-in\n--timeout\n--connect-timeout\n--retries\n--user-agent\n--proxy\n-v\n--verbose\n-h\n--help\n--version'

  # The command: the first word past the options before it.
  local i=1 command=
  while ((i < COMP_CWORD)); do
    case ${COMP_WORDS[i]} in
      --base | --ca-file | --timeout | --connect-timeout | --retries | --user-agent | --proxy)
        ((i += 2))
        ;;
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
      words=$globals
    else
      words=$'last\ncurrent\nprevious\nnext\nstart-chain\nrange\naudit\ndecode\nverify\nfollow\ndraw\nsync\nexport'
    fi
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return
  fi

  # draw's own commands, announce, check and page, as its first word.
  local method=$'--integers\n--distinct\n--order'
  if [[ $command == draw ]] && ((COMP_CWORD == i + 1)) && [[ $cur != -* ]]; then
    COMPREPLY=($(compgen -W $'announce\ncheck\npage' -- "$cur"))
    return
  fi
  if [[ $command == draw && ${COMP_WORDS[i + 1]} =~ ^(announce|check|page)$ ]]; then
    command="draw ${COMP_WORDS[i + 1]}"
    ((i += 1))
  fi
  case $command in
    last | current | previous | next | start-chain | verify) words=$'--key' ;;
    decode) words= ;;
    range) words=$'--key\n--archive' ;;
    audit) words=$'--key\n--max-flaws\n--archive\n--offline\n--recheck' ;;
    sync) words=$'--archive\n--key\n--from' ;;
    export) words=$'--archive\n--xml' ;;
    follow) words=$'--key\n--after' ;;
    draw) words=$'--at\n--seed\n--key\n--label\n--entrants\n--receipt\n--page\n--patience\n'$method ;;
    'draw announce') words=$'--at\n--key\n--label\n--entrants\n'$method ;;
    'draw check' | 'draw page') words=$'--key\n--entrants' ;;
    *) return ;;
  esac
  # Each option once (but --base), the command's and the global ones; none
  # after "--".
  local given=$'\n'"${COMP_WORDS[*]:1:COMP_CWORD-1}"$'\n' option left=
  [[ $given == *$'\n--\n'* ]] && words= globals=
  for option in $words $globals; do
    [[ $option != --base && $given == *$'\n'"$option"$'\n'* ]] || left+=$option$'\n'
  done
  if [[ $cur == -* && $given != *$'\n--\n'* ]]; then
    COMPREPLY=($(compgen -W "$left" -- "$cur"))
  elif [[ $command == decode || $command == verify || $command == 'draw check' || $command == 'draw page' ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  elif [[ $command =~ ^(current|previous|next|start-chain|range|audit|export)$ ]]; then
    COMPREPLY=($(compgen -W 'now' -- "$cur"))
  fi
}

complete -F _beacon_record beacon-record

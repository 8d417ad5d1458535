# bash completion for vorlen: its options, the values of --format, --by,
# --since and --until, and file names for the configuration, the history
# and the logs.

_vorlen() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}

  case $prev in
    -c|--config|--history)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --format)
      COMPREPLY=($(compgen -W 'text json html' -- "$cur"))
      return ;;
    --by)
      COMPREPLY=($(compgen -W 'month day hour' -- "$cur"))
      return ;;
    --since|--until)
      COMPREPLY=($(compgen -W 'today yesterday' -- "$cur"))
      return ;;
    --top)
      return ;;
  esac

  case $cur in
    --format=*)
      COMPREPLY=($(compgen -W 'text json html' -- "${cur#--format=}"))
      return ;;
    --by=*)
      COMPREPLY=($(compgen -W 'month day hour' -- "${cur#--by=}"))
      return ;;
    --since=*|--until=*)
      COMPREPLY=($(compgen -W 'today yesterday' -- "${cur#--*=}"))
      return ;;
    --config=*|--history=*)
      COMPREPLY=($(compgen -f -- "${cur#--*=}"))
      return ;;
    -*)
      COMPREPLY=($(compgen -W '-c -q --config= --quiet --top= --since=
                  --until= --format= --by= --history= --help --version' -- "$cur"))
      [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
      return ;;
  esac
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _vorlen vorlen

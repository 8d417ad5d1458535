# bash completion for vorlen: its options, the values of --format, --by,
# --activity, --since and --until, and file names for the configuration, the
# history, the report, the packet password and the logs. Needs
# bash-completion (_init_completion).

_vorlen() {
  local cur prev words cword split
  # -s: "--format=j" is the option --format and the value "j", although
  # bash breaks the word at "=".
  _init_completion -s || return

  case $prev in
    -c | --config | --history | -o | --output | --password-file)
      _filedir
      return ;;
    --inbound)
      _filedir -d
      return ;;
    --format)
      COMPREPLY=($(compgen -W 'text json html' -- "$cur"))
      return ;;
    --by)
      COMPREPLY=($(compgen -W 'month day hour' -- "$cur"))
      return ;;
    --activity)
      COMPREPLY=($(compgen -W 'last first name total daily dupes' -- "$cur"))
      return ;;
    --since | --until)
      COMPREPLY=($(compgen -W 'today yesterday' -- "$cur"))
      return ;;
    # Values that are the sysop's own: a number, an area, an address, a text.
    --top | --post | --address | --from | --to | --subject | --origin | \
      --post-size)
      return ;;
  esac
  # A value given to an option that takes none.
  $split && return

  case $cur in
    -c?*)
      # The configuration in one word with -c, as in -csquish.cfg.
      local path=${cur#-c} i
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$path"))
      for i in "${!COMPREPLY[@]}"; do
        if [[ -d ${COMPREPLY[i]} ]]; then
          COMPREPLY[i]+=/
          compopt -o nospace 2>/dev/null
        fi
        COMPREPLY[i]=-c${COMPREPLY[i]}
      done
      return ;;
    -*)
      COMPREPLY=($(compgen -W '-c --config= -h -q --quiet -o --output= --top=
        --since= --until= --format= --by= --history= --problems --activity
        --activity= --post=
        --inbound= --address= --from= --to= --subject= --origin=
        --post-size= --password-file= --post-empty --help
        --version' -- "$cur"))
      [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] &&
        compopt -o nospace 2>/dev/null
      return ;;
  esac
  _filedir
}
complete -F _vorlen vorlen

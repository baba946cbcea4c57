# Prints, one per line, what zsh's completion offers at the end of a command
# line, typed into an interactive zsh on a terminal of its own.
#   zsh -f complete.zsh COMPLETION_DIR LINE
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "PROMPT='' RPROMPT=''"
zpty -w shell "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# Each match as it is offered, on a line of its own.
zpty -w shell 'compadd () { builtin compadd "$@"; builtin compadd -O hits "$@"; (( $#hits )) && print -rl -- ${(q)hits/#/HIT:}; unset hits }'
zpty -w shell 'offered () { zle expand-or-complete; print -r -- END:END; zle send-break }; zle -N offered; bindkey "^T" offered'
zpty -w shell 'print -r -- READY:READY'
local line
while zpty -r shell line; do [[ $line == READY:READY* ]] && break; done
zpty -n -w shell "$2"$'\x14'
local -aU matches
while zpty -r shell line; do
  line=${line//$'\r'/}
  line=${line%$'\n'}
  [[ $line == *END:END* ]] && break
  [[ $line == *HIT:* ]] && matches+=("${line#*HIT:}")
done
zpty -d shell
(( $#matches )) && print -rl -- $matches
exit 0

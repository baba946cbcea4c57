# fish completion for do-devovu: its commands, its options and the names of
# the saved servers (from "do-devovu servers names", which only reads).

# The words before the cursor that aren't options or their values.
function __do_devovu_positional
    set -l skip 0
    for word in (commandline -opc)[2..]
        if test $skip -eq 1
            set skip 0
        else if string match -qr -- '^-+(host|name|server|account|allow|for|password-file)$' $word
            set skip 1
        else if not string match -q -- '-*' $word
            echo $word
        end
    end
end

# Whether the positional words so far are exactly the arguments.
function __do_devovu_after
    set -l positional (__do_devovu_positional)
    test (count $positional) -eq (count $argv); or return 1
    test "$positional" = "$argv"
end

function __do_devovu_in_servers
    set -l positional (__do_devovu_positional)
    test "$positional[1]" = servers
end

# fish escapes what it inserts, except a leading "~" of a scripted completion,
# which it takes for a home folder: a name such as "~root" is offered only
# where that tilde is already quoted or escaped, or follows "--server=".
function __do_devovu_servers
    set -l program (commandline -opc)[1]
    set -l token (commandline -ct)
    for name in ($program servers names 2>/dev/null)
        if not string match -q -- '~*' $name; or string match -qr -- '^([\\\\\'"]|--?server=)' $token
            echo $name
        end
    end
end

complete -c do-devovu -f
complete -c do-devovu -n __do_devovu_after -a servers -d 'List, add or remove saved servers'
complete -c do-devovu -n __do_devovu_after -a help -d 'Print the help'
complete -c do-devovu -n __do_devovu_after -a version -d 'Print the version'
complete -c do-devovu -n '__do_devovu_after servers' -a add -d 'Save a server'
complete -c do-devovu -n '__do_devovu_after servers' -a remove -d 'Remove a saved server'
complete -c do-devovu -n '__do_devovu_after servers' -a names -d 'Print the names of the saved servers'
complete -c do-devovu -n '__do_devovu_after servers remove' -a '(__do_devovu_servers)' -d 'Saved server'

complete -c do-devovu -n 'not __do_devovu_in_servers' -l host -x -d 'Send this Host header to the local site'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l server -x -a '(__do_devovu_servers)' -d 'Share through this saved server'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l password -d 'Ask for a password visitors must give'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l password-file -r -F -d 'Read the password visitors must give from a file'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l allow -x -d 'Let in only this visitor address range'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l for -x -d 'Stop sharing by itself after this time (30m, 2h, 1d)'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l no-password -d 'Drop the password set the last time'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l allow-anyone -d 'Drop the allowed addresses set the last time'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l until-stopped -d 'Drop the time limit set the last time'
complete -c do-devovu -n 'not __do_devovu_in_servers' -l no-rewrite -d "Pass pages as the site wrote them, its own address kept"
complete -c do-devovu -l name -x -d 'Name of the link (servers add: name of the server)'
complete -c do-devovu -n __do_devovu_in_servers -l account -x -d 'Hosting account (servers add)'
complete -c do-devovu -s h -l help -d 'Print the help'
complete -c do-devovu -s v -l version -d 'Print the version'

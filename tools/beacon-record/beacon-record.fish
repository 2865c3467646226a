# fish completion for beacon-record: its commands, options and files.
# Installed as share/fish/vendor_completions.d/beacon-record.fish.

# The words to offer for the token being written, one a line; fish keeps
# those that fit.
function __beacon_record_offer
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct)
    set -l prev $tokens[-1]

    # The values of options that take times, files or durations.
    switch $prev
        case --after --at --from
            echo now
            return
        case --key --ca-file --entrants --receipt --page --archive
            __fish_complete_path $cur
            return
        case --xml
            __fish_complete_directories $cur
            return
        case --base --proxy
            printf '%s\n' http:// https://
            return
        case --max-flaws --label --seed --retries --user-agent
            return # a count or a text, nothing to offer
        case --patience --timeout --connect-timeout
            printf '%s\n' 90s 15m 2h
            return
    end

    # The global options, taken before or after the command.
    set -l globals --base --ca-file --json --stand-in --timeout --connect-timeout --retries \
        --user-agent --proxy -v --verbose -h --help --version
    # The command: the first word past the options before it.
    set -l i 2
    set -l command
    while test $i -le (count $tokens)
        switch $tokens[$i]
            case --base --ca-file --timeout --connect-timeout --retries --user-agent --proxy
                set i (math $i + 2)
            case '-*'
                set i (math $i + 1)
            case '*'
                set command $tokens[$i]
                break
        end
    end
    if test -z "$command"
        if string match -q -- '-*' $cur
            printf '%s\n' $globals
        else
            printf '%s\n' last current previous next start-chain range audit decode verify \
                follow draw sync export
        end
        return
    end

    # draw's own commands, announce, check and page, as its first word.
    set -l method --integers --distinct --order
    if test "$command" = draw; and test (count $tokens) -eq $i
        and not string match -q -- '-*' $cur
        printf '%s\n' announce check page
        return
    end
    if test "$command" = draw; and test (count $tokens) -gt $i
        set -l next $tokens[(math $i + 1)]
        if contains -- $next announce check page
            set command "draw $next"
        end
    end
    set -l own
    switch $command
        case last current previous next start-chain verify
            set own --key
        case decode
        case range
            set own --key --archive
        case audit
            set own --key --max-flaws --archive --offline --recheck
        case sync
            set own --archive --key --from
        case export
            set own --archive --xml
        case follow
            set own --key --after
        case draw
            set own --at --seed --key --label --entrants --receipt --page --patience $method
        case 'draw announce'
            set own --at --key --label --entrants $method
        case 'draw check' 'draw page'
            set own --key --entrants
        case '*'
            return
    end
    # Each option once (but --base), the command's and the global ones; none
    # after "--".
    set -l before $tokens[2..-1]
    if string match -q -- '-*' $cur; and not contains -- -- $before
        for option in $own $globals
            if test $option = --base; or not contains -- $option $before
                echo $option
            end
        end
    else if contains -- "$command" decode verify 'draw check' 'draw page'
        __fish_complete_path $cur
    else if contains -- "$command" current previous next start-chain range audit export
        echo now
    end
end

complete -c beacon-record -f -a '(__beacon_record_offer)'

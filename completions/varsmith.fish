# Fish completion for varsmith: subcommands, the flags of each subcommand, and
# file paths where a command takes them. Install it as
# share/fish/vendor_completions.d/varsmith.fish.

# Reads the words before the cursor and prints the subcommand, how many
# positionals follow it and whether a -- came before, or fails once a help or
# version flag has ended the line. The subcommand is the first word that is not
# a flag, so a path named like a subcommand is still a path.
function __varsmith_state
    set -l subcommand ''
    set -l positionals 0
    set -l after_separator 0
    for word in (commandline -opc)[2..-1]
        if test $after_separator -eq 1
            set positionals (math $positionals + 1)
            continue
        end
        switch $word
            case -h --help -V --version
                return 1
            case --
                set after_separator 1
            case '-*'
            case '*'
                if test -z "$subcommand"
                    set subcommand $word
                else
                    set positionals (math $positionals + 1)
                end
        end
    end
    echo $subcommand $positionals $after_separator
end

# True when the line is at SUBCOMMAND ('' before one) and, if a count is
# given, fewer than that many positionals follow it.
function __varsmith_at
    set -l state (__varsmith_state)
    or return 1
    set state (string split ' ' -- $state)
    test "$state[1]" = "$argv[1]"
    or return 1
    test (count $argv) -lt 2; or test $state[2] -lt $argv[2]
end

# True when SUBCOMMAND takes another path here: fewer than COUNT positionals so
# far, and a word that begins with a dash is a flag unless a -- came before.
function __varsmith_wants_path
    __varsmith_at $argv
    or return 1
    set -l word (commandline -ct)
    string match -q -- '-*' "$word"
    or return 0
    test (__varsmith_state | string split ' ')[3] -eq 1
end

# Paths are offered only where a subcommand takes them.
complete -c varsmith -f

# Before a subcommand: the subcommands and the root's own flags.
complete -c varsmith -n "__varsmith_at ''" -a check -d 'Validate a .env file against a YAML schema'
complete -c varsmith -n "__varsmith_at ''" -a diff -d 'Show semantic differences between two .env files'
complete -c varsmith -n "__varsmith_at ''" -a format -d 'Normalize and format a .env file'
complete -c varsmith -n "__varsmith_at ''" -a help -d 'Print this message or the help of the given subcommand(s)'
complete -c varsmith -n "__varsmith_at ''" -s h -l help -d 'Print help'
complete -c varsmith -n "__varsmith_at ''" -s V -l version -d 'Print version'

# check SCHEMA ENVFILE
complete -c varsmith -n "__varsmith_wants_path check 2" -F
complete -c varsmith -n "__varsmith_at check" -s h -l help -d 'Print help'
complete -c varsmith -n "__varsmith_at check" -s V -l version -d 'Print version'

# diff [--redact] FILE1 FILE2
complete -c varsmith -n "__varsmith_wants_path diff 2" -F
complete -c varsmith -n "__varsmith_at diff; and not __fish_contains_opt redact" -l redact -d 'Hide values in output (show only key names)'
complete -c varsmith -n "__varsmith_at diff" -s h -l help -d 'Print help'
complete -c varsmith -n "__varsmith_at diff" -s V -l version -d 'Print version'

# format [--in-place] FILE
complete -c varsmith -n "__varsmith_wants_path format 1" -F
complete -c varsmith -n "__varsmith_at format; and not __fish_contains_opt in-place" -l in-place -d 'Modify the file in place instead of printing to stdout'
complete -c varsmith -n "__varsmith_at format" -s h -l help -d 'Print help'
complete -c varsmith -n "__varsmith_at format" -s V -l version -d 'Print version'

# help [COMMAND]: the name of one subcommand.
complete -c varsmith -n "__varsmith_at help 1" -a check -d 'Validate a .env file against a YAML schema'
complete -c varsmith -n "__varsmith_at help 1" -a diff -d 'Show semantic differences between two .env files'
complete -c varsmith -n "__varsmith_at help 1" -a format -d 'Normalize and format a .env file'

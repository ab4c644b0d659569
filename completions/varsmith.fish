# Fish completion for varsmith: subcommands, the flags of each subcommand, and
# file paths where a command takes them. Install it as
# share/fish/vendor_completions.d/varsmith.fish.

set -l subcommands check diff format help

# Paths are offered only where a subcommand takes them.
complete -c varsmith -f

# Before a subcommand: the subcommands and the root's own flags.
complete -c varsmith -n "not __fish_seen_subcommand_from $subcommands" -a check -d 'Validate a .env file against a YAML schema'
complete -c varsmith -n "not __fish_seen_subcommand_from $subcommands" -a diff -d 'Show semantic differences between two .env files'
complete -c varsmith -n "not __fish_seen_subcommand_from $subcommands" -a format -d 'Normalize and format a .env file'
complete -c varsmith -n "not __fish_seen_subcommand_from $subcommands" -a help -d 'Print this message or the help of the given subcommand(s)'
complete -c varsmith -n "not __fish_seen_subcommand_from $subcommands" -s h -l help -d 'Print help'
complete -c varsmith -n "not __fish_seen_subcommand_from $subcommands" -s V -l version -d 'Print version'

# check SCHEMA ENVFILE
complete -c varsmith -n "__fish_seen_subcommand_from check" -F
complete -c varsmith -n "__fish_seen_subcommand_from check" -s h -l help -d 'Print help'
complete -c varsmith -n "__fish_seen_subcommand_from check" -s V -l version -d 'Print version'

# diff [--redact] FILE1 FILE2
complete -c varsmith -n "__fish_seen_subcommand_from diff" -F
complete -c varsmith -n "__fish_seen_subcommand_from diff" -l redact -d 'Hide values in output (show only key names)'
complete -c varsmith -n "__fish_seen_subcommand_from diff" -s h -l help -d 'Print help'
complete -c varsmith -n "__fish_seen_subcommand_from diff" -s V -l version -d 'Print version'

# format [--in-place] FILE
complete -c varsmith -n "__fish_seen_subcommand_from format" -F
complete -c varsmith -n "__fish_seen_subcommand_from format" -l in-place -d 'Modify the file in place instead of printing to stdout'
complete -c varsmith -n "__fish_seen_subcommand_from format" -s h -l help -d 'Print help'
complete -c varsmith -n "__fish_seen_subcommand_from format" -s V -l version -d 'Print version'

# help [COMMAND]: the name of one subcommand.
complete -c varsmith -n "__fish_seen_subcommand_from help; and not __fish_seen_subcommand_from check diff format" -a check -d 'Validate a .env file against a YAML schema'
complete -c varsmith -n "__fish_seen_subcommand_from help; and not __fish_seen_subcommand_from check diff format" -a diff -d 'Show semantic differences between two .env files'
complete -c varsmith -n "__fish_seen_subcommand_from help; and not __fish_seen_subcommand_from check diff format" -a format -d 'Normalize and format a .env file'

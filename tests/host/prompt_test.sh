#!/bin/sh
# prompt_test.sh HOST: mailsift-host started on a terminal (a pseudo-terminal
# made by script(1)) shows its prompt, runs each line at once, prints an
# error without ending the session, and ends at "quit" with status 0.
host="$1"
command -v script >/dev/null || { echo "script(1) is missing"; exit 1; }
out=$(printf 'load wordsift\ncreate\nfrobnicate\naction 5 hello\ncondition 1 hello\nquit\n' |
      script -qec "$host" /dev/null 2>&1) || { echo "exit status $?: $out"; exit 1; }
fail=0
for text in 'mailsift> ' '<prompt>:3: unknown command "frobnicate"' \
            'condition 1 "%o: Is %0 correct?" = 1'; do
  case "$out" in
    *"$text"*) ;;
    *) echo "missing: $text"; fail=1 ;;
  esac
done
[ $fail -eq 0 ] && echo "the prompt works" || echo "$out"
exit $fail

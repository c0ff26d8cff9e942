#!/bin/bash
# The e-mail demo against real servers: starts aiosmtpd delivering into a
# Maildir that dovecot serves (the test servers of tests/servers), sends the
# demo message through SMTP with worker threads on while polling the
# conditions, retrieves it through POP3 and saves its attachment. Skips
# itself when the servers cannot be started here.
# Usage: demo/email-servers.sh   (after tools/demo, which builds build/linux)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MAILSIFT_BUILD:-$root/build/linux}"
work="$build/demo"
servers="$work/email-servers"
mkdir -p "$work"
rm -rf "$servers"
py=/usr/bin/python3
stop() {
  "$py" "$root/tests/servers/smtp_server.py" stop --dir "$servers/smtp" >/dev/null 2>&1
  "$py" "$root/tests/servers/pop3_server.py" stop --state "$servers/pop3" >/dev/null 2>&1
}
trap stop EXIT
if ! "$py" "$root/tests/servers/pop3_server.py" start --state "$servers/pop3" \
       --maildir "$servers/Maildir" --user demo:demo-password >/dev/null 2>&1 ||
   ! "$py" "$root/tests/servers/smtp_server.py" start --dir "$servers/smtp" \
       --maildir "$servers/Maildir" --maildir-owner dovecot >/dev/null 2>&1; then
  echo "=== 7. E-mail through real servers: skipped (the test servers cannot be started here)"
  exit 0
fi
smtp_port=$(cat "$servers/smtp/smtp_port")
pop3_port=$(cat "$servers/pop3/port")
user=$(cat "$servers/smtp/smtp_user")
password=$(cat "$servers/smtp/smtp_password")
script="$work/email-servers.script"
cat > "$script" <<SCRIPT
print "=== 7. E-mail through real servers (aiosmtpd, dovecot) on worker threads: send with an attachment, fetch it back, save the attachment"
load email
create threads=1
action "01Set debug output file to %s" "demo-debug.txt"
action "SMTP: Create new message. (Mime = %0, HTML = %1, charset = %2)" 1 0 ""
action "01SMTP: Set from to %s" "demo@example.org"
action "01SMTP: Set recipiants TO = %s" "ann@example.org"
action "01SMTP: Set subject to %s" "The text part"
action "01SMTP: Add %s to body text" "Plain text body.\n.A line that begins with a dot.\n"
action "01SMTP: Save message to %s" "demo-text.eml"
action "SMTP: Create new message. (Mime = %0, HTML = %1, charset = %2)" 1 1 ""
action "01SMTP: Set from to %s" "demo@example.org"
action "01SMTP: Set recipiants TO = %s" "Ann Example <ann@example.org>;bob@example.org"
action "01SMTP: Set recipiants BCC = %s" "hidden@example.org"
action "01SMTP: Set subject to %s" "Demo message"
action "01SMTP: Add %s to body text" "<html><body><p>Hello from the <b>demo</b>.</p></body></html>"
action "01SMTP: Add %s as attachment" "demo-text.eml"
action "SMTP: Connect to server %0 with auth method %1 and u/p %2 / %3 on port %4, local bound address %5" "127.0.0.1" 1 "$user" "$password" $smtp_port ""
condition "10%s: There are threads running"
wait 20000 condition "10%s: SMTP - Connected to server"
action "00SMTP: Send message"
condition "10%s: SMTP - Last message sent"
wait 20000 condition "10%s: SMTP - Last message sent"
expression "SMTPResponseNo(" 0
expression "POPBytesSent("
action "00SMTP: Disconnect"
action "POP3: Connect to server %0 with u/p %1 / %2 on port %3" "127.0.0.1" "demo" "demo-password" $pop3_port
wait 20000 condition "10%s: POP3 - Connected to server"
expression "POPNMails("
expect 1
action "01POP3: Retrieve mail number %s" 1
wait 20000 condition "11%s: POP3 - Mail number %s is recieved" 1
expression "POPSubject(" 1
expect "Demo message"
expression "POPTo(" 1
expression "POPHtmlBody(" 1
expression "POPNAttachments(" 1
expect 1
expression "POPAttachmentName(" 1 1
expect "demo-text.eml"
action "SMTP: Save attachment %1 to %2 from main no %0" 1 1 "demo-received.eml"
action "01POP3: Load mail from file %s" "demo-received.eml"
expression "POPSubjecDskt("
expect "The text part"
expression "POPPlainBodyDsk("
action "00POP3: Disconnect"
destroy
SCRIPT
cd "$work"
MAILSIFT_PLUGIN_DIR="$build/plugins" "$build/host/mailsift-host" "$script"

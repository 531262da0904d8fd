#!/bin/sh
# Makes the text samples of the format tests. Run by hand from any folder; CI never runs it.
# Needs LibreOffice (soffice), graphviz (dot), python3 with python3-icalendar (Debian package).
#   backup.sh      a shell script, written here
#   story.txt      plain English text, written here (lines of prose, no markup)
#   note.rtf       LibreOffice RTF export of a small text
#   note.html      LibreOffice HTML export of the same text
#   graph.svg      graphviz SVG of a small graph
#   settings.plist python plistlib XML property list
#   inventory.xml  python ElementTree XML document
#   stock.csv      LibreOffice CSV export with ";" between the fields
#   mail.mbox      python mailbox: one message in an mbox
#   events.ics     python icalendar: a calendar with one event
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > backup.sh <<'TEXT'
#!/bin/sh
# Copies the home folders to the backup disk and keeps the last seven copies.
set -eu
target=/mnt/backup/$(date +%Y-%m-%d)
mkdir -p "$target"
for dir in /home/*; do
  name=$(basename "$dir")
  tar -czf "$target/$name.tar.gz" -C /home "$name"
done
ls -1d /mnt/backup/* | sort | head -n -7 | xargs -r rm -rf
echo "backup written to $target"
TEXT

cat > story.txt <<'TEXT'
The lighthouse keeper kept a log of every ship that passed the point. Most
entries were short: the name of the ship, the hour, the direction of the wind
and the state of the sea. On calm nights he wrote more, about the lamps, the
oil, the gulls that nested below the gallery, and the fishermen who waved as
they came home.

In the winter of the great storm the log grew thick. For eleven days no boat
left the harbour, and the keeper wrote down the height of the waves each
morning, the damage to the jetty and the names of the men who came to help
him carry sand bags up the path. When the wind finally dropped he counted the
broken panes, ordered new glass from the town and painted the door again.

Years later his daughter found the books in a chest under the stairs. She read
them aloud to her children by the fire, one entry each evening, until they
knew the names of the ships by heart. The youngest drew the lighthouse on the
first page of every notebook she owned, always with the lamp lit and a small
boat turning for home beneath it.

The books are kept in the harbour museum now, in a glass case beside the old
brass lamp. Visitors stop to read the page that lies open, and on most days
somebody asks the attendant whether the keeper ever left the point at all. He
did, she tells them, once a year, to sell his honey at the autumn fair.
TEXT

cat > "$tmp/note.txt" <<'TEXT'
Shelf list for room 2

Disk 1: accounts, January to March.
Disk 2: accounts, April to June.
Disk 3: photographs from the spring open day.
Disk 4: the old web site, kept for reference.

Ask at the front desk before taking a disk away.
TEXT
soffice --headless --convert-to rtf --outdir "$tmp" "$tmp/note.txt" > /dev/null 2>&1
soffice --headless --convert-to html --outdir "$tmp" "$tmp/note.txt" > /dev/null 2>&1
cp "$tmp/note.rtf" "$tmp/note.html" .

cat > "$tmp/graph.dot" <<'TEXT'
digraph backup {
  home -> tar -> disk;
  disk -> museum [label="after five years"];
}
TEXT
dot -Tsvg "$tmp/graph.dot" > graph.svg

rm -f mail.mbox
/usr/bin/python3 - <<'PY'
import plistlib, mailbox, email.message, email.utils, datetime
import icalendar
import xml.etree.ElementTree as ET

with open('settings.plist', 'wb') as f:
    plistlib.dump({'BackupDisk': '/mnt/backup', 'KeepCopies': 7, 'Enabled': True,
                   'Folders': ['Documents', 'Pictures', 'Music']}, f)

root = ET.Element('inventory', room='2')
for n, what in enumerate(['accounts, January to March', 'accounts, April to June',
                          'photographs from the spring open day', 'the old web site'], 1):
    ET.SubElement(root, 'disk', number=str(n)).text = what
ET.indent(root)
ET.ElementTree(root).write('inventory.xml', encoding='UTF-8', xml_declaration=True)

box = mailbox.mbox('mail.mbox', create=True)
m = email.message.EmailMessage()
m['From'] = 'Front Desk <desk@example.org>'
m['To'] = 'keeper@example.org'
m['Subject'] = 'Backup disks'
m['Date'] = email.utils.format_datetime(datetime.datetime(2023, 4, 15, 9, 30, 0,
                                                          tzinfo=datetime.timezone.utc))
m['Message-ID'] = '<disks-2023-04-15@example.org>'
m.set_content('Hello,\n\nthe new backup disks arrived this morning. They are on the shelf in\n'
              'room 2, labelled with this month. Please write the date in the log book\n'
              'when you take one.\n\nThanks,\nthe front desk\n')
msg = mailbox.mboxMessage(m)
msg.set_from('desk@example.org', datetime.datetime(2023, 4, 15, 9, 30, 0).timetuple())
box.add(msg)
box.flush()
box.close()

cal = icalendar.Calendar()
cal.add('prodid', '-//Front desk//backup rota//EN')
cal.add('version', '2.0')
ev = icalendar.Event()
ev.add('uid', 'backup-2023-04-15@example.org')
ev.add('summary', 'Monthly backup')
ev.add('dtstart', datetime.datetime(2023, 4, 15, 9, 30, 0))
ev.add('dtend', datetime.datetime(2023, 4, 15, 11, 0, 0))
ev.add('dtstamp', datetime.datetime(2023, 4, 1, 8, 0, 0))
ev.add('description', 'Copy the home folders to the backup disk and write the date in the log book.')
cal.add_component(ev)
with open('events.ics', 'wb') as f:
    f.write(cal.to_ical())
PY

cat > "$tmp/stock.csv" <<'TEXT'
item,shelf,count,checked
backup disk 1TB,2,14,2023-04-01
backup disk 2TB,2,9,2023-04-01
tape LTO-6,3,22,2023-03-28
tape LTO-7,3,18,2023-03-28
label roll,1,40,2023-04-02
cleaning cartridge,3,4,2023-03-28
padded envelope,1,120,2023-04-02
cable SATA,4,31,2023-03-30
cable USB-C,4,27,2023-03-30
disk enclosure,4,6,2023-03-30
log book,1,3,2023-04-02
marker pen,1,25,2023-04-02
TEXT
soffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):59,34,76,1' --outdir "$tmp/out" \
  "$tmp/stock.csv" > /dev/null 2>&1
cp "$tmp/out/stock.csv" stock.csv

ls -l backup.sh story.txt note.rtf note.html inventory.xml graph.svg settings.plist stock.csv mail.mbox events.ics

#!/bin/sh
# Makes the audio and video samples of the carver's format tests. Run by hand (never by CI) with
# ffmpeg, sox, lame and mp3gain installed: apt-get install ffmpeg sox lame mp3gain
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -hide_banner -loglevel error -y"
OUT="-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1"
VIDEO="-f lavfi -i testsrc=size=32x24:rate=10:duration=0.3"
AUDIO="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3"

# QuickTime family: MP4 (isom brand, "mdat" before "moov"), MP4 with "moov" moved first, QuickTime
# (qt brand) with motion-JPEG frames, 3GP.
$FF $VIDEO $AUDIO -c:v mpeg4 -q:v 20 -c:a aac -b:a 16k $OUT clip.mp4
$FF $VIDEO $AUDIO -c:v mpeg4 -q:v 20 -c:a aac -b:a 16k -movflags +faststart $OUT faststart.mp4
$FF $VIDEO $AUDIO -c:v mjpeg -q:v 20 -c:a pcm_s16le $OUT clip.mov
$FF -f lavfi -i testsrc=size=128x96:rate=10:duration=0.3 $AUDIO -c:v h263 -q:v 20 -c:a aac -b:a 16k $OUT clip.3gp

# RIFF: AVI with motion-JPEG frames, AVI with MPEG-4 video and MP3 audio, a WAVE file.
$FF $VIDEO -c:v mjpeg -q:v 20 $OUT mjpeg.avi
$FF $VIDEO $AUDIO -c:v mpeg4 -q:v 20 -c:a libmp3lame -b:a 32k $OUT mpeg4.avi
sox -D -n -r 8000 -c 1 -b 16 tone.wav synth 0.25 sine 440

# MP3: bare frames at 128 kbit/s and 44100 Hz (no Xing frame, no tags), then with an ID3v2.3 tag,
# an ID3v2.4 tag, an ID3v1 tag at the end, and an APE tag written by mp3gain.
sox -D -n -r 44100 -c 1 -b 16 tone44k.wav synth 0.2 sine 440
lame --quiet -b 128 -t --nohist tone44k.wav plain.mp3
$FF $AUDIO -c:a libmp3lame -b:a 32k -id3v2_version 3 -metadata title="Tone" -metadata artist="Kovrinta" $OUT id3v23.mp3
$FF $AUDIO -c:a libmp3lame -b:a 32k -id3v2_version 4 -metadata title="Tone" -metadata artist="Kovrinta" $OUT id3v24.mp3
lame --quiet -b 128 -t --nohist --id3v1-only --tt Tone --ta Kovrinta tone44k.wav id3v1.mp3
rm tone44k.wav
cp plain.mp3 ape.mp3
mp3gain -q -c -r ape.mp3 >/dev/null

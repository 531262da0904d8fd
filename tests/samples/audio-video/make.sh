#!/bin/sh
# Makes the audio and video samples of the carver's tests for FLAC, Ogg, FLV, Matroska/WebM, MPEG
# program streams, transport streams and MXF. Run by hand (never by the tests) with flac,
# vorbis-tools, ffmpeg and sox installed: apt-get install flac vorbis-tools ffmpeg sox
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -hide_banner -loglevel error -y"
OUT="-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1"
VIDEO="-f lavfi -i testsrc=size=32x24:rate=10:duration=0.3"
VIDEO25="-f lavfi -i testsrc=size=32x24:rate=25:duration=0.2"
AUDIO="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3"

# FLAC: a mono tone whose frames are 1152 samples with a short last frame; a stereo noise file
# with a seek table and padding whose frames run over many blocks.
sox -D -R -n -r 8000 -c 1 -b 16 tone8k.wav synth 0.5 sine 440
flac --silent --force --no-seektable --padding=1000 --blocksize=1152 -o tone.flac tone8k.wav
sox -D -R -n -r 8000 -c 2 -b 16 noise.wav synth 0.6 pinknoise vol 0.3
flac --silent --force --padding=2000 --blocksize=1024 -o noise.flac noise.wav
# Ogg: Vorbis audio; an Ogg with Theora video and Vorbis audio (two logical streams).
# A single-frame FLAC of white noise whose frame CRC-16 passes through zero 112 bytes before the
# frame's end (sox -R makes the noise repeatable).
sox -D -R -n -r 8000 -c 1 -b 16 white.wav synth 0.21 whitenoise vol 0.5
flac --silent --force --no-seektable --padding=0 --blocksize=4096 -o chance-zero.flac white.wav
rm -f white.wav
oggenc --quiet --serial 1 -q 0 -o tone.ogg tone8k.wav
$FF $VIDEO $AUDIO -c:v libtheora -q:v 1 -c:a libvorbis -q:a 0 $OUT clip.ogv
rm -f tone8k.wav noise.wav

# FLV, Matroska, WebM.
$FF $VIDEO -f lavfi -i sine=frequency=440:sample_rate=11025:duration=0.3 -c:v flv1 -q:v 20 -c:a adpcm_swf $OUT clip.flv
$FF $VIDEO $AUDIO -c:v mpeg4 -q:v 20 -c:a mp2 -b:a 32k $OUT clip.mkv
$FF $VIDEO $AUDIO -c:v libvpx -b:v 20k -c:a libvorbis -q:a 0 $OUT clip.webm

# MPEG-1 program stream, MPEG-2 video elementary stream, Blu-ray style transport stream (192-byte
# packets), MXF.
$FF $VIDEO25 $AUDIO -c:v mpeg1video -q:v 20 -c:a mp2 -b:a 32k -f mpeg $OUT clip.mpg
$FF $VIDEO25 -c:v mpeg2video -q:v 20 -f mpeg2video $OUT clip.m2v
$FF $VIDEO25 $AUDIO -c:v mpeg2video -q:v 20 -c:a mp2 -b:a 32k -f mpegts -mpegts_m2ts_mode 1 $OUT ts.tmp
# A disc's stream starts with the program association table: drop the service table packet that
# comes first, so the program map with its "HDMV" registration is the second packet.
tail -c +193 ts.tmp > clip.m2ts
rm -f ts.tmp
$FF $VIDEO25 -c:v mpeg2video -q:v 20 -f mxf $OUT clip.mxf

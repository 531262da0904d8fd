#!/bin/sh
# Makes the picture, audio and video samples of the bmp, asf, aif, au, caf, dv and dpx tests. Run by
# hand (never by CI) with ffmpeg and sox installed: apt-get install ffmpeg sox xz-utils
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -hide_banner -loglevel error -y"
OUT="-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1"
VIDEO="-f lavfi -i testsrc=size=32x24:rate=10:duration=0.3"
AUDIO="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3"

# Pictures: a 24-bit BMP (40-byte info header), a 32-bit BMP, a 10-bit DPX (big-endian).
$FF -f lavfi -i testsrc=size=40x30 -frames:v 1 -pix_fmt bgr24 $OUT rgb24.bmp
$FF -f lavfi -i testsrc=size=20x15 -frames:v 1 -pix_fmt bgra $OUT rgba32.bmp
$FF -f lavfi -i testsrc=size=32x24 -frames:v 1 -pix_fmt gbrp10le $OUT frame.dpx

# ASF family: audio only (wma), video and audio (wmv).
$FF $AUDIO -c:a wmav2 -b:a 32k $OUT tone.wma
$FF $VIDEO $AUDIO -c:v wmv2 -q:v 20 -c:a wmav2 -b:a 32k $OUT clip.wmv

# Audio: AIFF and AIFF-C (sox), Sun audio (sox), Core Audio (ffmpeg, with a packet table).
sox -D -n -r 8000 -c 1 -b 16 tone.aif synth 0.1 sine 440
sox -D -n -r 8000 -c 1 -b 16 -e signed-integer -t aifc tone.aifc synth 0.1 sine 440
sox -D -n -r 8000 -c 1 -b 16 tone.au synth 0.1 sine 440
$FF $AUDIO -c:a pcm_s16be $OUT tone.caf

# DV: two NTSC frames of a black picture (120000 bytes each, packed with xz).
$FF -f lavfi -i color=black:size=720x480:rate=30000/1001 -frames:v 2 -c:v dvvideo -pix_fmt yuv411p $OUT -f dv black.dv
xz -9 -f black.dv

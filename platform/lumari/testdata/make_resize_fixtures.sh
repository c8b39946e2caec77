#!/usr/bin/env bash
# Reference resizes of a photograph by ImageMagick (imagemagick package):
# its built-in rose photograph (70 x 46), and that photograph's sizes made
# with the triangle (tent) filter, which the library's filtered resize also
# uses, and with point sampling. Run from this folder.
set -euo pipefail
convert rose: -depth 8 rose.ppm
convert rose: -filter Triangle -resize '161x106!' -depth 8 rose_161x106.ppm
convert rose: -filter Triangle -resize '31x20!' -depth 8 rose_31x20.ppm
convert rose: -filter Triangle -resize '120x30!' -depth 8 rose_120x30.ppm
convert rose: -filter Point -resize '140x92!' -depth 8 rose_point_140x92.ppm

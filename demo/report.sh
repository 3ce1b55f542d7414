#!/bin/sh
# The demo scenario's turn command: Kelvane starts it with the autosave's name.
echo "report: Kelvane started me for $1 at $(date +%T)" >&2

#!/bin/sh
# The example's set-up program: nothing to set up.
exit 0

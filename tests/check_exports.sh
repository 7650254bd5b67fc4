#!/usr/bin/env bash
# The component's shared module exports the four COM functions and nothing else.
set -euo pipefail
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
expected="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
if [ "$actual" != "$expected" ]; then
  echo "exports: '$actual'"
  echo "wanted:  '$expected'"
  exit 1
fi

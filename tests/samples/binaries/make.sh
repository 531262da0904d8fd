#!/bin/sh
# Regenerates the samples of this folder. Run by hand; the tests only read the results.
#   module.pyc  Python 2.7 byte code of a small module (py_compile of a Python 2.7 interpreter;
#               here the one of pyenv, PYENV_VERSION=2.7.18)
#   tiny.rpm    a noarch package with one file, made by rpmbuild (Debian package "rpm"), built
#               "at" 2024-03-01 12:00 UTC
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/module.py" <<'PY'
import os, sys
x = 1
def f(a, b=2.5):
    return a + b, {"k": [1, 2, (3,)]}, 10**30, 3j
class C(object):
    u"text"
    def g(self): return frozenset([1]), None
PY
touch -d '2024-03-01 12:00:00 UTC' "$work/module.py"
PYENV_VERSION=2.7.18 python -c "import py_compile; py_compile.compile('$work/module.py', '$here/module.pyc', doraise=True)"

mkdir -p "$work/top"
# The package's build recipe.
cat > "$work/top/tiny.recipe" <<'RECIPE'
Name: tiny
Version: 1.0
Release: 1
Summary: tiny test package
License: MIT
BuildArch: noarch
%description
tiny
%install
mkdir -p %{buildroot}/usr/share/tiny
echo hello > %{buildroot}/usr/share/tiny/hello.txt
%files
/usr/share/tiny/hello.txt
RECIPE
SOURCE_DATE_EPOCH=1709294400 rpmbuild --define "_topdir $work/top" --define "use_source_date_epoch_as_buildtime 1" --define "_binary_payload w9.xzdio" --define "_buildhost kovrinta" \
  -bb "$work/top/tiny.recipe" > /dev/null 2>&1
cp "$work/top/RPMS/noarch/tiny-1.0-1.noarch.rpm" "$here/tiny.rpm"

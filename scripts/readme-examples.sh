#!/usr/bin/env bash
# The README's example outputs, made again and compared with the README:
#   bash scripts/readme-examples.sh [--update] [BUILD_FOLDER]   (build/linux)
# Each example is run as the README shows it, in the demo's scratch folder
# (BUILD_FOLDER/demo, made by scripts/demo.sh) or from the source tree; the
# output replaces the text between the README's markers
#   <!-- readme-example NAME -->  ...  <!-- /readme-example -->
# with --update, or else is compared with it, and the script fails on a
# difference. The comparison ignores what changes from run to run: times and
# dates, and the order of the lines (the file system's listing order). The
# build folder is written as the README's clone at /root/kvserver.
# The examples: demo (scripts/demo.sh), info and json (kvscan), kvdat
# (verify, sig, dump) and host (tests/install/host/host.c, built here).
set -euo pipefail
update=0
if [[ ${1:-} == --update ]]; then
  update=1
  shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shown_build=/root/kvserver/build/tools

# The demo's tree and its own settings (the exclusion list in its state).
bash "$root/scripts/demo.sh" "$build" >"$out/demo.raw"
sed -n '/^== \$ kvscan --exclude-add/,$p' "$out/demo.raw" >"$out/demo"
demo=$build/demo
export TROVALEN_REGISTRY=$demo/registry
(
  cd "$demo"
  echo '$ kvscan --info Sample.Keylogger.Basalt'
  "$build/kvscan" --info Sample.Keylogger.Basalt
  echo
  echo '$ kvscan --json -i tree'
  "$build/kvscan" --json -i tree || [ $? -eq 1 ]
) >"$out/kvscan"
head -n "$(grep -n '^\$ kvscan --json' "$out/kvscan" | cut -d: -f1)" "$out/kvscan" |
  head -n -2 >"$out/info"
sed -n '/^\$ kvscan --json/,$p' "$out/kvscan" >"$out/json"

# kvdat, from the source tree, on the files of the build folder.
(
  cd "$root"
  relative=$(realpath --relative-to="$root" "$build")
  echo "\$ kvdat verify $relative/KVFILE.DAT"
  "$build/kvdat" verify "$relative/KVFILE.DAT"
  echo "\$ kvdat sig $relative/samples/orchid-dialer.exe"
  "$build/kvdat" sig "$relative/samples/orchid-dialer.exe"
  echo "\$ kvdat dump $relative/KVFILE.DAT"
  "$build/kvdat" dump "$relative/KVFILE.DAT"
) | sed "s|$(realpath --relative-to="$root" "$build")/|build/linux/|g" >"$out/kvdat"

# The C host of the install test, against the built library.
cc -std=c11 -I"$root/include" "$root/tests/install/host/host.c" -L"$build" -lkvserver \
  -Wl,-rpath,"$build" -o "$out/host"
(
  cd "$demo"
  echo '$ ./host /usr/share/kvserver tree'
  "$out/host" "$build" tree || [ $? -eq 1 ]
) >"$out/host.out"
mv "$out/host.out" "$out/host"

for example in demo info json kvdat host; do
  sed -i "s|$build|$shown_build|g" "$out/$example"
done

python3 - "$root/README.md" "$out" "$update" <<'PYTHON'
import pathlib, re, sys

readme_path, out, update = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3] == "1"
readme = readme_path.read_text()
block = re.compile(r"(<!-- readme-example (\S+) -->\n)(.*?)(<!-- /readme-example -->)", re.S)

def indented(text):
    return "".join(("    " + line if line.strip() else "") + "\n"
                   for line in text.rstrip("\n").split("\n"))

def canonical(text):
    text = re.sub(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", "<time>", text)
    text = re.sub(r"(Time: )[0-9.]+( s)", r"\1<t>\2", text)
    text = re.sub(r'("elapsed_seconds":)[0-9.e-]+', r"\1<t>", text)
    return sorted(line.rstrip() for line in text.split("\n") if line.strip())

names, failed = set(), False
def replace(match):
    global failed
    name = match.group(2)
    names.add(name)
    made = indented((out / name).read_text())
    if update:
        return match.group(1) + made + match.group(4)
    if canonical(match.group(3)) != canonical(made):
        failed = True
        print(f"README example '{name}' differs from what it shows now:")
        print(made)
    return match.group(0)

updated = block.sub(replace, readme)
wanted = {"demo", "info", "json", "kvdat", "host"}
if names != wanted:
    sys.exit(f"README markers: found {sorted(names)}, want {sorted(wanted)}")
if update:
    readme_path.write_text(updated)
    print("readme examples: written")
elif failed:
    sys.exit("readme examples: run scripts/readme-examples.sh --update and review the diff")
else:
    print(f"readme examples: {len(names)} as the README shows them")
PYTHON

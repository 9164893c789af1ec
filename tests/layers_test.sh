#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The
# layers, lowest first: terminal, core, platform, ui, app, launcher; each may
# include only its own and those before it (tools/, tests/ and bench/ may use
# all). terminal/ and core/ also stay free of GTK, libssh and libsecret, which
# only platform/ and above may use.
# Usage: layers_test.sh SOURCE_ROOT
set -u
root=${1:?usage: layers_test.sh SOURCE_ROOT}
cd "$root" || exit 2

layers=(terminal core platform ui app launcher)
rank() {
  local i
  for i in "${!layers[@]}"; do
    [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }
  done
  echo -1
}

# Exceptions, one "file include" pair a line, each with the reason it stays.
# Keep this short: an entry is a redesign still owed.
allowed=(
)
is_allowed() {
  local entry
  for entry in "${allowed[@]+"${allowed[@]}"}"; do
    [[ $entry == "$1 $2" ]] && return 0
  done
  return 1
}

foreign='^(gtk|gdk|gtkmm|gdkmm|glibmm|giomm|libssh|libsecret)/|^(gtkmm|gdkmm|glibmm|giomm)\.h$'
failures=0
for layer in "${layers[@]}"; do
  [[ -d $layer ]] || continue
  own=$(rank "$layer")
  while IFS= read -r -d '' file; do
    dir=$(dirname "$file")
    while IFS= read -r line; do
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
      kind=${BASH_REMATCH[1]} target=${BASH_REMATCH[2]}
      if [[ $kind == '<' ]]; then
        if ((own <= 1)) && [[ $target =~ $foreign ]] && ! is_allowed "$file" "$target"; then
          echo "$file includes <$target>: $layer/ must not use GTK, libssh or libsecret"
          failures=$((failures + 1))
        fi
        continue
      fi
      # Includes are written from the root ("core/x.h"); a bare or ../ name is
      # taken relative to the including file.
      top=${target%%/*}
      if [[ $target != */* || $(rank "$top") == -1 ]]; then
        resolved=$(realpath -m --relative-to=. "$dir/$target")
        top=${resolved%%/*}
      fi
      theirs=$(rank "$top")
      if ((theirs > own)) && ! is_allowed "$file" "$target"; then
        echo "$file includes \"$target\": $layer/ may not include from $top/, a layer above it"
        failures=$((failures + 1))
      fi
    done <"$file"
  done < <(find "$layer" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print0 | sort -z)
done

if ((failures > 0)); then
  echo "$failures include(s) break the layer order terminal < core < platform < ui < app < launcher"
  exit 1
fi
echo "layers: every include points down or sideways"

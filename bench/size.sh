#!/usr/bin/env bash
# Sizes: the stripped executable, and the embedded asset table (the
# compressed page files inside it) against the raw page files.
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
bench_init
ensure_build
need_tool strip binutils

strip -o "$WORK/stowbench-ui.stripped" "$UI_BIN"
full="$(stat -c %s "$UI_BIN")"
stripped="$(stat -c %s "$WORK/stowbench-ui.stripped")"
generated="$BUILD_DIR/shell/generated/embedded_assets.cpp"
[[ -f "$generated" ]] || die "no generated asset table at $generated"

echo "## Sizes (bytes)"
echo "| What | bytes |"
echo "|---|---:|"
echo "| stowbench-ui as built (Release) | $full |"
echo "| stowbench-ui stripped | $stripped |"
echo
echo "| Page file | raw | in the asset table (Brotli) | ratio |"
echo "|---|---:|---:|---:|"
# The generated table holds one byte array per file, kAsset<N>, in the
# order of its entries; count the bytes of each array.
mapfile -t names < <(sed -n 's/.*AssetEntry{"\([^"]*\)", kAsset\([0-9]*\)}.*/\2 \1/p' "$generated")
raw_total=0 packed_total=0
for entry in "${names[@]}"; do
  index="${entry%% *}"; name="${entry#* }"
  packed="$(awk -v want="kAsset$index" '
    $0 ~ "^constexpr std::uint8_t " want "\\[\\]" { inside = 1; next }
    inside && /};/ { inside = 0 }
    inside { n += gsub(/0x[0-9a-f][0-9a-f]/, "") }
    END { print n + 0 }' "$generated")"
  raw="$(stat -c %s "$REPO_DIR/frontend$name")"
  raw_total=$((raw_total + raw)); packed_total=$((packed_total + packed))
  echo "| $name | $raw | $packed | $(ratio "$packed" "$raw") |"
done
echo "| all page files | $raw_total | $packed_total | $(ratio "$packed_total" "$raw_total") |"

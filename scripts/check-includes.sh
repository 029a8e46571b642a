#!/usr/bin/env bash
# Checks the engine's include rule (see the README's code map): engine/basics includes nothing of ours outside
# engine/basics; engine/chain and engine/dormant include only engine/basics and their own folder; only engine/shell
# sees presets/, editor/ and the rest of the project. Prints every include that breaks it and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed_for() {
    case "$1" in
    engine/basics) echo "engine/basics/" ;;
    engine/chain) echo "engine/basics/ engine/chain/" ;;
    engine/dormant) echo "engine/basics/ engine/dormant/" ;;
    esac
}

broken=0
for folder in engine/basics engine/chain engine/dormant; do
    allowed=$(allowed_for "$folder")
    while IFS= read -r -d '' file; do
        line_number=0
        while IFS= read -r line; do
            line_number=$((line_number + 1))
            [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
            included="${BASH_REMATCH[1]}"
            ok=0
            for prefix in $allowed; do
                [[ "$included" == "$prefix"* ]] && ok=1
            done
            if [ "$ok" -eq 0 ]; then
                echo "$file:$line_number: includes \"$included\"; $folder may include only: $allowed"
                broken=1
            fi
        done <"$file"
    done < <(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

if [ "$broken" -ne 0 ]; then
    echo "The engine's include rule is broken (see the README's code map)."
    exit 1
fi
echo "Includes: engine/basics, engine/chain and engine/dormant keep the include rule."

# Codex provider library (sources in this folder)

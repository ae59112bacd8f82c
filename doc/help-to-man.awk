# Help text refilled to WIDTH columns for the manual page, which indents it by 7 (awk -v width=73
# -f help-to-man.awk keeps a page of 80 columns within them). A line longer than the width
# starts a block, which takes in the lines that continue it (prose: the
# next unindented lines; an option or usage line: the next lines indented deeper), and is
# filled again under the same hanging indent. Shorter lines pass as they are.
function indent(s) { match(s, /^ */); return RLENGTH }
# A usage line's [bracketed] groups stay whole.
function groups(s,   k, c, depth, out) {
  for (k = 1; k <= length(s); k++) {
    c = substr(s, k, 1)
    depth += c == "[" ? 1 : c == "]" ? -1 : 0
    out = out (c == " " && depth > 0 ? "\001" : c)
  }
  return out
}
function flush(   n, words, k, out, pad) {
  if (head == "") return
  n = split(usage ? groups(rest) : rest, words, " ")
  for (k = 1; k <= n; k++) gsub(/\001/, " ", words[k])
  out = prefix
  pad = sprintf("%" hang "s", "")
  for (k = 1; k <= n; k++) {
    if (out != prefix && out != pad && length(out) + 1 + length(words[k]) > width) { print out; out = pad }
    out = out ((out == prefix || out == pad) && substr(out, length(out)) ~ /^ ?$/ ? "" : " ") words[k]
  }
  print out
  head = ""
}
{
  if (head != "" && $0 != "" && (deeper ? indent($0) > lead : indent($0) == 0)) {
    if (!continued) { hang = indent($0); continued = 1 }
    sub(/^ +/, ""); rest = rest " " $0; next
  }
  flush()
  if (length($0) <= width) { print; next }
  head = $0; lead = indent($0); continued = 0
  usage = match($0, /^usage: [^ ]+ [^ ]+ /)
  if (usage) { deeper = 1; prefix = substr($0, 1, RLENGTH) }
  else if (lead > 0 && match($0, /^ +[^ ].*[^ ]  +/) && RLENGTH <= 30) { deeper = 1; prefix = substr($0, 1, RLENGTH) }
  else { deeper = lead > 0; prefix = substr($0, 1, lead) }
  hang = length(prefix); rest = substr($0, length(prefix) + 1)
}
END { flush() }

/* expect(label, got, want): 0 when got is strictly equal to want, else
   1 after saying what differed. Values are shown in hex when they hold
   bytes that would not print. */
parse arg label, got, want
if got == want then return 0
say 'FAIL:' label
say '  got: ' show(got)
say '  want:' show(want)
return 1

show: procedure
  parse arg text
  if verify(text, xrange('20'x, '7e'x)) = 0 then return "'"text"'"
  return "'"c2x(text)"'x"

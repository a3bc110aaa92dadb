/* check(file, label, got, want): 0 when got is strictly equal to want,
   else 1 after writing what differed, in hex, to file: for the programs
   whose own output is the screen under test. */
parse arg file, label, got, want
if got == want then return 0
call lineout file, 'FAIL:' label 'got' c2x(got) 'want' c2x(want)
return 1

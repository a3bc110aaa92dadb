/* done(failures): reports the checks of one program and gives its exit
   code. */
parse arg failures
if failures = 0 then say 'all checks passed'
else say failures 'checks failed'
return failures <> 0

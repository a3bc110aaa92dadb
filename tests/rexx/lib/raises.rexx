/* raises(code, expression): 1 when evaluating the expression raises the
   REXX condition SYNTAX with that error number, else 0. The library's
   functions are registered for the whole process, so they can be called
   from here. */
parse arg code, expression
signal on syntax name raised
interpret 'x =' expression
return 0
raised:
return rc = code

# The shadow stack's pointer, for the page's invoke_* imports: a longjmp
# unwinds the functions between it and its setjmp without their epilogues,
# and the invoke that catches it puts the pointer back where it was.
	.globaltype	__stack_pointer, i32

	.globl	intro_stack_save
	.type	intro_stack_save,@function
intro_stack_save:
	.functype	intro_stack_save () -> (i32)
	global.get	__stack_pointer
	end_function

	.globl	intro_stack_restore
	.type	intro_stack_restore,@function
intro_stack_restore:
	.functype	intro_stack_restore (i32) -> ()
	local.get	0
	global.set	__stack_pointer
	end_function

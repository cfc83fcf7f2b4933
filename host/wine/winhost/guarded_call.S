/* The call thunk of guarded_call.h (i686, cdecl, MinGW symbol names). */
    .data
    .globl _zephel_in_call
_zephel_in_call:  .long 0
current:          .long 0   /* the GuardedCall in progress */
saved_esp:        .long 0   /* the thunk's stack with the caller's registers pushed */
saved_eax:        .long 0

    .text
    .globl _zephel_guarded_call
_zephel_guarded_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl %eax, current
    movl %esp, saved_esp
    movl 4(%eax), %ecx
1:  testl %ecx, %ecx            /* push args[count-1] .. args[0] */
    jz 2f
    pushl 4(%eax,%ecx,4)
    decl %ecx
    jmp 1b
2:  fninit                      /* empty x87 stack, then the control word asked for */
    fldcw 24(%eax)
    fnstenv 60(%eax)
    fldcw 24(%eax)              /* FNSTENV masks exceptions: load the word again */
    movl %esp, 28(%eax)
    movl (%eax), %edx
    movl 196(%eax), %ebx        /* the marks of the preserved registers */
    movl 200(%eax), %esi
    movl 204(%eax), %edi
    movl 208(%eax), %ebp
    movl $1, _zephel_in_call
    xorl %eax, %eax
    cld
    call *%edx
    movl $0, _zephel_in_call
    movl %eax, saved_eax
    movl current, %eax
    movl %esp, 32(%eax)
    movl %ebx, 40(%eax)
    movl %esi, 44(%eax)
    movl %edi, 48(%eax)
    movl %ebp, 52(%eax)
    movl saved_eax, %ecx
    movl %ecx, 36(%eax)
    fnsave 88(%eax)             /* whole x87 state; leaves the unit initialised */
    movl $0, 56(%eax)
restore:
    movl saved_esp, %esp
    cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _zephel_abort_call
_zephel_abort_call:
    movl $0, _zephel_in_call
    movl saved_esp, %esp
    fninit
    movl current, %eax
    movl $1, 56(%eax)
    jmp restore

-- What a database switched to personal logins runs as its owning role (@owner@, which nobody logs in
-- as): the history's writers, the time sheet's rebuild and the users' management. Each is SECURITY
-- DEFINER with a fixed search_path, so that the caller's rights and settings do not reach inside.
-- "Who" is the server's session_user, never a value the client sets. Placeholders in at-signs are the
-- database's role names, put in by the program.

create or replace function accounts_dep.tabel_history_write() returns trigger
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
declare
  o jsonb;
  n jsonb;
  changed_old jsonb;
  changed_new jsonb;
begin
  -- A bulk write says so with tabel.bulk; only the owner's members (the administrator's import) are
  -- believed, so a session setting of anyone else changes nothing.
  if current_setting('tabel.bulk', true) = 'on' and pg_has_role(session_user, '@owner@', 'USAGE') then
    return null;
  end if;
  if tg_op = 'UPDATE' then
    o := to_jsonb(old);
    n := to_jsonb(new);
    select jsonb_object_agg(e.key, o -> e.key), jsonb_object_agg(e.key, e.value)
      into changed_old, changed_new
      from jsonb_each(n) e
     where o -> e.key is distinct from e.value;
    -- An operation's history is its price.
    if changed_new is null or (tg_table_name = 'oper' and not (changed_new ?| array['cena_new', 'cena'])) then
      return null;
    end if;
  elsif tg_op = 'INSERT' then
    changed_new := to_jsonb(new);
    n := changed_new;
  else
    changed_old := to_jsonb(old);
    o := changed_old;
  end if;
  insert into accounts_dep.tabel_history (who, host, os_user, program, tbl, row_id, action, old, new, note,
                                          parent_id)
  values (session_user::text,
          coalesce(nullif(current_setting('tabel.host', true), ''), host(inet_client_addr())),
          nullif(current_setting('tabel.os_user', true), ''),
          nullif(current_setting('application_name', true), ''),
          tg_table_name,
          case when tg_op = 'DELETE' then old.id else new.id end,
          lower(tg_op), changed_old, changed_new,
          nullif(current_setting('tabel.note', true), ''),
          case when tg_table_name = 'norm' then (coalesce(n, o) ->> 'o_id')::bigint end);
  return null;
end $$;

-- One line of a bulk change (the administrator's import); the owner's members alone may call it.
create or replace function accounts_dep.tabel_history_line(p_tbl text, p_row bigint, p_action text, p_old jsonb,
                                                           p_new jsonb, p_note text) returns void
language sql security definer set search_path = pg_catalog, pg_temp as $$
  insert into accounts_dep.tabel_history (who, host, os_user, program, tbl, row_id, action, old, new, note)
  values (session_user::text,
          coalesce(nullif(current_setting('tabel.host', true), ''), host(inet_client_addr())),
          nullif(current_setting('tabel.os_user', true), ''),
          nullif(current_setting('application_name', true), ''),
          p_tbl, p_row, p_action, p_old, p_new, p_note);
$$;

-- A month of the time sheet made again from the entries, with its one line in the history. The
-- caller holds the month's lock; a day's hours beyond a cell fail the statement (and the caller looks
-- for the day).
create or replace function accounts_dep.tabel_rebuild_month(p_year integer, p_month integer) returns bigint
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
declare
  first_day date := make_date(p_year, p_month, 1);
  last_day integer := extract(day from make_date(p_year, p_month, 1) + interval '1 month' - interval '1 day');
  days text;
  sums text;
  rows bigint;
begin
  select string_agg(format('d%s', d), ', ' order by d),
         string_agg(case when d <= last_day
                         then format('coalesce(sum(coalesce(time, 0)) filter (where data = date %L), 0)',
                                     first_day + d - 1)
                         else '0' end, ', ' order by d)
    into days, sums
    from generate_series(1, 31) d;
  delete from accounts_dep.h_tabel where month = p_month and year = p_year;
  execute format('insert into accounts_dep.h_tabel (smena, w_id, month, year, %s) '
                 'select smena, w_id, %s, %s, %s from accounts_dep.smena '
                 'where data >= date %L and data < date %L and smena is not null and w_id is not null '
                 'group by smena, w_id', days, p_month, p_year, sums, first_day,
                 (first_day + interval '1 month')::date);
  get diagnostics rows = row_count;
  insert into accounts_dep.tabel_history (who, host, os_user, program, tbl, row_id, action, note)
  values (session_user::text,
          coalesce(nullif(current_setting('tabel.host', true), ''), host(inet_client_addr())),
          nullif(current_setting('tabel.os_user', true), ''),
          nullif(current_setting('application_name', true), ''),
          'h_tabel', null, 'rebuild', format('%s.%s: %s строк табеля', lpad(p_month::text, 2, '0'), p_year, rows));
  return rows;
end $$;

-- The group of a role's short name.
create or replace function accounts_dep.tabel_group(p_role text) returns name
language sql immutable set search_path = pg_catalog, pg_temp as $$
  select case p_role when 'reports' then '@reports@'::name when 'entry' then '@entry@'::name
                     when 'acceptance' then '@acceptance@'::name when 'full' then '@full@'::name
                     when 'worker' then '@worker@'::name end;
$$;

-- A login taken out of the groups it is in.
create or replace function accounts_dep.tabel_leave_groups(p_login text) returns void
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
declare
  g name;
begin
  for g in select r.rolname from pg_auth_members m join pg_roles r on r.oid = m.roleid
            join pg_roles u on u.oid = m.member
           where u.rolname = p_login
             and r.rolname in ('@reports@', '@entry@', '@acceptance@', '@full@', '@worker@') loop
    execute format('revoke %I from %I', g, p_login);
  end loop;
end $$;

-- A user of this database: a new login with the password's secret, or a user already added given
-- another role or name (and a new secret when one is given). A login the server has that this
-- database did not add is refused: no one takes over the administrator's or another program's.
create or replace function accounts_dep.tabel_add_user(p_login text, p_role text, p_name text, p_secret text)
returns void language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
declare
  grp name := accounts_dep.tabel_group(p_role);
  ours boolean;
begin
  if grp is null then
    raise exception 'Неизвестная роль: %.', p_role using errcode = 'P0001';
  end if;
  if p_login is null or p_login !~ '^[[:alnum:]_.@-]{1,63}$' or octet_length(p_login) > 63 then
    raise exception 'Имя пользователя: от 1 до 63 букв, цифр и знаков _ . @ -.' using errcode = 'P0001';
  end if;
  if p_secret is not null and p_secret !~ '^SCRAM-SHA-256\$' then
    raise exception 'Пароль передаётся только зашифрованным.' using errcode = 'P0001';
  end if;
  -- A login once removed stays its former owner's in the history: never given to another person.
  if exists (select 1 from accounts_dep.tabel_users u where u.login = p_login and u.removed_at is not null) then
    raise exception 'Вход % был удалён из этой базы, и история хранит его прежнего владельца: выберите другое имя.',
      p_login using errcode = 'P0001';
  end if;
  ours := exists (select 1 from accounts_dep.tabel_users u where u.login = p_login and u.removed_at is null);
  if exists (select 1 from pg_roles r where r.rolname = p_login) then
    if not ours then
      raise exception 'Вход % уже есть на сервере, но не добавлен в эту базу: выберите другое имя.', p_login
        using errcode = 'P0001';
    end if;
  else
    if p_secret is null then
      raise exception 'Новому пользователю нужен пароль.' using errcode = 'P0001';
    end if;
    execute format('create role %I login', p_login);
  end if;
  if p_secret is not null then
    execute format('alter role %I password %L', p_login, p_secret);
  end if;
  perform accounts_dep.tabel_leave_groups(p_login);
  execute format('grant %I to %I', grp, p_login);
  insert into accounts_dep.tabel_users (login, name, role, added_at, added_by)
  values (p_login, nullif(btrim(p_name), ''), p_role, now(), session_user)
  on conflict (login) do update
    set name = coalesce(excluded.name, case when accounts_dep.tabel_users.removed_at is null
                                            then accounts_dep.tabel_users.name end),
        role = excluded.role, removed_at = null, removed_by = null,
        added_at = case when accounts_dep.tabel_users.removed_at is null then accounts_dep.tabel_users.added_at
                        else excluded.added_at end;
end $$;

-- A user taken away: the login is dropped (or, when it still owns something elsewhere, loses its
-- groups and may no longer log in); the line stays, so that the history keeps the name.
create or replace function accounts_dep.tabel_remove_user(p_login text) returns void
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
begin
  if not exists (select 1 from accounts_dep.tabel_users u where u.login = p_login and u.removed_at is null) then
    raise exception 'Пользователя % нет в этой базе.', p_login using errcode = 'P0001';
  end if;
  if p_login = session_user then
    raise exception 'Свой вход удалить нельзя.' using errcode = 'P0001';
  end if;
  begin
    execute format('drop role %I', p_login);
  exception when dependent_objects_still_exist or object_in_use then
    perform accounts_dep.tabel_leave_groups(p_login);
    execute format('alter role %I nologin password null', p_login);
  end;
  update accounts_dep.tabel_users set removed_at = now(), removed_by = session_user where login = p_login;
end $$;

-- A new password for a user of this database (the secret only).
create or replace function accounts_dep.tabel_set_password(p_login text, p_secret text) returns void
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
begin
  if not exists (select 1 from accounts_dep.tabel_users u where u.login = p_login and u.removed_at is null) then
    raise exception 'Пользователя % нет в этой базе.', p_login using errcode = 'P0001';
  end if;
  if p_secret is null or p_secret !~ '^SCRAM-SHA-256\$' then
    raise exception 'Пароль передаётся только зашифрованным.' using errcode = 'P0001';
  end if;
  execute format('alter role %I password %L', p_login, p_secret);
end $$;

-- The caller's own password.
create or replace function accounts_dep.tabel_change_password(p_secret text) returns void
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
begin
  perform accounts_dep.tabel_set_password(session_user, p_secret);
  update accounts_dep.tabel_users set must_change = false where login = session_user;
end $$;

-- The worker whose rows the session's login may read: none for anybody but a worker's login.
create or replace function accounts_dep.tabel_my_worker() returns integer
language sql stable security definer set search_path = pg_catalog, pg_temp as $$
  select u.worker_id from accounts_dep.tabel_users u
   where u.login = session_user and u.role = 'worker' and u.removed_at is null;
$$;

-- The session's worker login: its worker and whether the first password is still to be changed.
create or replace function accounts_dep.tabel_worker_me(out worker_id integer, out must_change boolean)
language sql stable security definer set search_path = pg_catalog, pg_temp as $$
  select u.worker_id, u.must_change from accounts_dep.tabel_users u
   where u.login = session_user and u.role = 'worker' and u.removed_at is null;
$$;

-- A worker's own page: a login in the worker group that reads his rows alone. A password set by
-- somebody else is a first password, to be changed at the first login.
create or replace function accounts_dep.tabel_add_worker_user(p_login text, p_worker integer, p_secret text)
returns void language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
declare
  worker_name text;
  other text;
begin
  -- Two administrators giving one worker a login at once: the second waits and finds the first's.
  lock table accounts_dep.tabel_users in share row exclusive mode;
  select max(p.s_caption) into worker_name from cmn_contractor.person p
   where p.s_code ~ '^ *[0-9]{1,9} *$' and p.s_code::integer = p_worker;
  if worker_name is null then
    raise exception 'Работника с номером % нет.', p_worker using errcode = 'P0001';
  end if;
  select u.login into other from accounts_dep.tabel_users u
   where u.worker_id = p_worker and u.role = 'worker' and u.removed_at is null and u.login <> p_login;
  if other is not null then
    raise exception 'У работника % уже есть вход %.', p_worker, other using errcode = 'P0001';
  end if;
  if exists (select 1 from accounts_dep.tabel_users u
              where u.login = p_login and u.removed_at is null and u.role <> 'worker') then
    raise exception 'Вход % уже дан пользователю программы.', p_login using errcode = 'P0001';
  end if;
  perform accounts_dep.tabel_add_user(p_login, 'worker', worker_name, p_secret);
  update accounts_dep.tabel_users
     set worker_id = p_worker, must_change = must_change or p_secret is not null
   where login = p_login;
end $$;

-- The program's version record, raised to a newer build and never lowered: the one write to it a
-- login may make.
create or replace function accounts_dep.tabel_raise_version(p_d integer, p_t integer) returns void
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
begin
  lock table accounts_dep.ver in share row exclusive mode;
  if not exists (select 1 from accounts_dep.ver) then
    insert into accounts_dep.ver (d, t) values (p_d, p_t);
  else
    update accounts_dep.ver set d = p_d, t = p_t where (coalesce(d, 0), coalesce(t, 0)) < (p_d, p_t);
  end if;
end $$;
